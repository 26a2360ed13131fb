#pragma once

#include "rules/BackgroundWork.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace quenta
{
// A speech program and the options that come before the text. The text is
// always passed after "--", so a reply that starts with "-" is spoken, not
// taken as an option.
struct SpeechCommand
{
    juce::String program;
    juce::StringArray options;
    int waitLimitMs = 15000;
};

// `/usr/bin/say -v Samantha` on macOS; `espeak-ng` on Linux when it is
// installed; nothing elsewhere.
std::optional<SpeechCommand> platformSpeechCommand();

// Removes the asterisks and every "try: ", turns double quotes into single
// ones and trims the ends.
juce::String cleanSpeechText (const juce::String& text);

// Speaks a reply as a job of the background-work owner when speechEnabled()
// is on. Cancelling the returned job silences the reply: its process is
// killed and reaped and the job ends at once. A handle of no job when nothing
// was started. Message thread; never waits for the speech.
BackgroundJob speakReply (const juce::String& text);

// The same with a given command (tests use a recording stand-in).
BackgroundJob speakReply (const juce::String& text, const SpeechCommand& command);

// The speech job's body: runs the command and waits for it at most
// `waitLimitMs`, or until `stop` is raised; a process still running then is
// killed and reaped, so no speech process is left behind.
void runSpeech (const juce::String& text, const SpeechCommand& command, StopToken& stop);
} // namespace quenta
