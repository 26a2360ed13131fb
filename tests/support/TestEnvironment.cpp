#include "support/TestEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace quenta::test
{
namespace
{
juce::File& home()
{
    static juce::File folder;
    return folder;
}
} // namespace

void sandboxProcess()
{
    // CTest runs many test processes at once: each needs a home no other one
    // can pick, so the folder is made atomically rather than looked for first.
    const char* tmp = std::getenv ("TMPDIR");
    std::string pattern = std::string (tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/quenta-test-home-XXXXXX";
    if (::mkdtemp (pattern.data()) == nullptr)
    {
        std::perror ("quenta-tests: cannot make a sandboxed home");
        std::exit (1);
    }
    home() = juce::File (pattern);
    ::setenv ("HOME", home().getFullPathName().toRawUTF8(), 1);
    ::setenv ("QUENTA_UPDATE_URL", "", 1);
    ::unsetenv ("TAVELO_BRAIN_URL");
}

void removeSandbox()
{
    if (home().isDirectory())
        home().deleteRecursively();
}

juce::File sandboxHome()
{
    return home();
}

juce::File sandboxDataFolder()
{
    return home().getChildFile (".quenta");
}

void clearDataFolder()
{
    sandboxDataFolder().deleteRecursively();
}
} // namespace quenta::test
