#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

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

int runSandboxedTests (int argc, char** argv)
{
    // Sandbox before anything can look at HOME or the network.
    sandboxProcess();
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    removeSandbox();
    return result;
}
} // namespace quenta::test
