#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <initializer_list>

namespace quenta
{
// What the window shows and speaks after a local tweak.
struct LocalTweakReply
{
    juce::String status;   // the voice status line, "Juv: " included
    juce::String spoken;   // the summary to speak; empty when nothing is said
};

// One request being answered: the request in lower case, the parameters it
// moves, and the summary of what changed so far.
struct LocalTweakContext
{
    juce::String text;
    juce::AudioProcessorValueTreeState& parameters;
    juce::String summary;
    int changes = 0;
};

using WordList = std::initializer_list<const char*>;

// Answers a spoken request with fixed words and phrases only: nudges the six
// macros, places the pan and switches the phone/megaphone effect. Works in
// both views.
LocalTweakReply applyLocalTweak (juce::AudioProcessorValueTreeState& parameters, const juce::String& text);

// One macro step of 0.14 up or down, when only one direction's words occur.
void nudgeMacro (LocalTweakContext& context, const char* parameterId, const char* label,
                 WordList upWords, WordList downWords);

// Puts the phone effect back on the whole take.
void resetFutzSection (juce::AudioProcessorValueTreeState& parameters);

// The status line when nothing in the request was recognised.
inline constexpr const char* kLocalTweakHint =
    "Juv: didn't catch that. Try: more warmth / less bright / wider / telephone on the chorus";
} // namespace quenta
