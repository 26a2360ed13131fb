#pragma once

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

// Speaks a reply on its own detached thread when speechEnabled() is on.
// Message thread; never waits for the speech.
void speakReply (const juce::String& text);

// The same with a given command (tests use a recording stand-in); true when
// a speech thread was started.
bool speakReply (const juce::String& text, const SpeechCommand& command);

// The speech thread's body: runs the command and waits for it at most
// `waitLimitMs`; a process still running then is killed and reaped, so no
// speech process is left behind.
void runSpeech (const juce::String& text, const SpeechCommand& command);
} // namespace quenta
