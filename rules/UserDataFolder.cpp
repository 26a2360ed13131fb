/*
 * Finds the user's home folder and the `.quenta` folder beneath it. The home lookup prefers HOME
 * and falls back to the password database; the data folder is created on demand.
 */
#include "rules/UserDataFolder.h"

#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace
{
bool isFullPath (const char* path)
{
    // Rejects a missing HOME and any relative path, so `~` is never resolved against the working
    // directory.
    return path != nullptr && path[0] == '/';
}
} // namespace

juce::File userHomeFolder()
{
    if (const char* home = std::getenv ("HOME"); isFullPath (home))
        return juce::File (juce::CharPointer_UTF8 (home));

    // The reentrant form: instances on several threads may ask at once.
    const auto suggested = ::sysconf (_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no suggestion, in which case a 16384-byte buffer is used.
    std::vector<char> buffer ((size_t) (suggested > 0 ? suggested : 16384));
    passwd entry {};
    passwd* found = nullptr;
    // A zero return with a null result means the user has no entry, which also falls through to
    // the empty File.
    if (::getpwuid_r (::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr && isFullPath (found->pw_dir))
        return juce::File (juce::CharPointer_UTF8 (found->pw_dir));
    return {};
}

juce::File userDataFolderLocation()
{
    return userHomeFolder().getChildFile (".quenta");
}

juce::File userDataFolder()
{
    const auto folder = userDataFolderLocation();
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder;
}
