#include "support/TestEnvironment.h"

#include "ProcessSandbox.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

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
    // can pick.
    home() = juce::File (sandbox::makeHome ("quenta-test-home"));
    sandbox::enter (home().getFullPathName().toStdString());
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
