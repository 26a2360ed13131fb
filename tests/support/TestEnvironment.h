#pragma once

#include <juce_core/juce_core.h>

namespace quenta::test
{
// Points HOME at a fresh temporary folder, turns the update check off and
// clears the analysis-service address and the proxy variables, so no test
// touches the developer's `~/.quenta` or reaches beyond the loopback interface.
void sandboxProcess();

// Deletes the sandboxed home; called once the tests have run.
void removeSandbox();

// The sandboxed home folder and its `.quenta` folder.
juce::File sandboxHome();
juce::File sandboxDataFolder();

// Empties `~/.quenta` between tests that write there.
void clearDataFolder();

// A new, empty folder inside the sandboxed home. CTest runs the test
// processes side by side: a folder picked by name in the shared temporary
// folder can be picked, and then deleted, by another process's test too.
juce::File freshScratchFolder (const juce::String& name);

// The names of this process's threads other than the calling one, after
// waiting up to `waitMs` for them to end. A thread still running when main
// returns races the program's exit clean-up (the framework's statics, the TLS
// library's), which can crash or hang a test process that has passed.
juce::StringArray threadsStillRunning (int waitMs);

// A test program's whole run: sandbox, framework start-up, every test, a
// check that no thread outlived the framework, clean-up.
int runSandboxedTests (int argc, char** argv);
} // namespace quenta::test
