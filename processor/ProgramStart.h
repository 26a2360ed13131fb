#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace quenta
{
// Starts `arguments[0]` (looked up on PATH when it names no folder) with the
// other elements as its arguments, each handed to the program exactly as it
// is: no shell ever reads them, so no text in them is run. The program reads
// nothing from us and runs on by itself; a job of the background-work owner
// collects it when it ends (or stops looking at shut-down). Returns whether
// the program started. Never waits for it.
bool startProgram (const juce::StringArray& arguments);

// How a caller starts programs: `startProgram`, or a stand-in that tests use
// to see the argument list without starting anything.
using ProgramStarter = std::function<bool (const juce::StringArray& arguments)>;
} // namespace quenta
