#include "support/TestEnvironment.h"

#include "ProcessSandbox.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <iostream>

#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
 #define QUENTA_THREAD_SANITIZER 1
#elif defined(__has_feature)
 #if __has_feature(thread_sanitizer)
  #define QUENTA_THREAD_SANITIZER 1
 #endif
#endif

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

juce::File freshScratchFolder (const juce::String& name)
{
    const auto folder = home().getNonexistentChildFile (name, "", false);
    return folder.createDirectory().wasOk() ? folder : juce::File();
}

juce::StringArray threadsStillRunning (int waitMs)
{
    const juce::File tasks ("/proc/self/task");
    const auto self = juce::String ((int) ::gettid());
    juce::StringArray others;
    (void) waitUntil (
        [&] {
            others.clear();
            for (const auto& task : tasks.findChildFiles (juce::File::findDirectories, false))
                if (task.getFileName() != self)
                    others.add (task.getChildFile ("comm").loadFileAsString().trim());
            return others.isEmpty();
        },
        {}, waitMs);
    return others;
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

    // Once the framework has shut down, no thread of ours may be left to race
    // the exit. (ThreadSanitizer keeps a thread of its own.)
   #if ! defined(QUENTA_THREAD_SANITIZER)
    if (const auto left = threadsStillRunning (loadedMachineMs); ! left.isEmpty())
    {
        std::cerr << "threads still running after the tests: " << left.joinIntoString (", ") << std::endl;
        result = 1;
    }
   #endif

    removeSandbox();
    return result;
}
} // namespace quenta::test
