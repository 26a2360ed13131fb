/*
 * Locates, reads and writes rulebook files in the "rulebooks" folder of the user data folder.
 * Style ids are checked before they become a path, and names of written rulebooks are reduced to a
 * short file stem. Loading reads the file within rulebookLimits, parses it within the same limits,
 * and takes the name from the document or else from the file stem. Modification times in
 * milliseconds let a caller notice a file edited on disk.
 */
#include "rules/RulebookFile.h"

#include "rules/BoundedFile.h"
#include "rules/BoundedJson.h"
#include "rules/FileReplacement.h"
#include "rules/UserDataFolder.h"

#include <stdexcept>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

juce::File rulebooksFolder()
{
    return userDataFolder().getChildFile ("rulebooks");
}

bool isValidStyleId (const juce::String& styleId)
{
    // Refuses an empty id and any id holding '/', '\\' or "..". For such an id
    // rulebookFileForStyle returns an empty File.
    return styleId.isNotEmpty()
        && ! styleId.containsChar ('/')
        && ! styleId.containsChar ('\\')
        && ! styleId.contains ("..");
}

juce::File rulebookFileForStyle (const juce::String& styleId)
{
    if (! isValidStyleId (styleId))
        return {};

    // Joined as text rather than through getChildFile, which would read a
    // leading '~' as the home folder.
    return juce::File (rulebooksFolder().getFullPathName() + juce::File::getSeparatorString() + styleId + ".json");
}

WrittenRulebook writeRulebookFile (const juce::String& name, const juce::String& text)
{
    const auto folder = rulebooksFolder();
    folder.createDirectory();

    juce::String safe;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Each character other than a letter, digit, '-' or space becomes '_'. For example,
        // "Mix/Bus:1" becomes "Mix_Bus_1".
        safe << (juce::CharacterFunctions::isLetterOrDigit (c) || c == '-' || c == ' ' ? c : (juce::juce_wchar) '_');
    }
    // A name of only spaces trims to empty and falls back to "reference". A name of only symbols
    // keeps its underscores.
    safe = safe.trim().substring (0, 40);
    if (safe.isEmpty())
        safe = "reference";

    WrittenRulebook saved;
    // Two names that reduce to the same stem map to the same file. When written is false, problem
    // holds the reason.
    saved.file = folder.getChildFile (safe + ".json");
    saved.written = quenta::replaceFileWithText (saved.file, text, saved.problem);
    return saved;
}

std::string rulebookFileStem (const std::string& path)
{
    // Only the last dot is cut. For example, "dir/Pop.v2.json" gives "Pop.v2", and ".json" gives
    // an empty stem.
    const auto slash = path.find_last_of ("/\\");
    auto fileName = slash == std::string::npos ? path : path.substr (slash + 1);
    const auto dot = fileName.find_last_of ('.');
    if (dot != std::string::npos)
        fileName.erase (dot);
    return fileName;
}

Rulebook loadRulebookFile (const std::string& path)
{
    const auto read = quenta::readFileWithin (path, rulebookLimits.maxBytes);
    // Missing and unreadable files are reported as "cannot open". Every other failure, including
    // any new kind, uses read.why().
    switch (read.failure)
    {
        case quenta::FileRead::Failure::none:
            break;
        case quenta::FileRead::Failure::missing:
        case quenta::FileRead::Failure::unreadable:
            throw quenta::FileRefused (read.failure, "Rulebook: cannot open " + path);
        case quenta::FileRead::Failure::notRegularFile:
        case quenta::FileRead::Failure::tooLarge:
        default:
            throw quenta::FileRefused (read.failure, "Rulebook: " + path + " is " + read.why());
    }

    Rulebook book;
    book.document = quenta::parseJsonWithin (read.bytes, rulebookLimits);
    // value() refuses a document that is not an object and a `name` that is not a string.
    book.name = book.document.value ("name", rulebookFileStem (path));
    return book;
}

bool isRegularRulebookFile (const juce::File& file)
{
    return quenta::isRegularFile (file);
}

juce::int64 fileModificationTimeMs (const juce::File& file)
{
    // An empty File returns 0, the same as a file that cannot be found.
    if (file == juce::File())
        return 0;

   #if JUCE_WINDOWS
    return file.exists() ? file.getLastModificationTime().toMilliseconds() : 0;
   #else
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return 0;

   #if JUCE_MAC || JUCE_IOS
    const auto& modified = info.st_mtimespec;
   #else
    const auto& modified = info.st_mtim;
   #endif
    // Seconds and nanoseconds become whole milliseconds. For example, 12 s and 345678901 ns give
    // 12345 ms.
    return (juce::int64) modified.tv_sec * 1000 + (juce::int64) modified.tv_nsec / 1000000;
   #endif
}
