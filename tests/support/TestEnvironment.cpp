#include "support/TestEnvironment.h"

#include <cstdlib>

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
    home() = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getNonexistentChildFile ("quenta-test-home", "", false);
    home().createDirectory();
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
