#pragma once

#include "chain/ParameterIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace quenta
{
inline constexpr int kNumParameters = (int) ParamId::all.size();

// The 49 host parameters, in the order the host enumerates them.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// One of the five 0..200 macro knobs (width, brightness, depth, punch, warmth).
std::unique_ptr<juce::AudioParameterFloat> makeMacroParameter (const juce::String& id, const juce::String& name);

// "Auto (detect)", the 24 major/minor keys, "Off (no key)".
juce::StringArray keyChoices();

namespace KeyChoice
{
inline constexpr int autoDetect = 0;
inline constexpr int off = 25;
inline constexpr int majorOf (int note) { return 1 + 2 * note; }
inline constexpr int minorOf (int note) { return 2 + 2 * note; }
} // namespace KeyChoice

juce::StringArray genreChoices();
} // namespace quenta
