#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <string>

namespace juce { class AudioProcessorValueTreeState; }

namespace quenta
{
inline constexpr int kNumTrackTypes = 34;

// Display names of the `instrument` choice, index for index with instrumentKeys.
const juce::StringArray& trackTypeNames();

// Lower-case instrument keys used by the rule engine and the session hub.
extern const std::array<const char*, kNumTrackTypes> instrumentKeys;

// The key chosen by a parameter tree's `instrument` choice; out-of-range raw
// values clamp to the ends of the table.
std::string instrumentKeyForIndex (const juce::AudioProcessorValueTreeState& parameters);
std::string instrumentKeyForChoice (float rawChoiceValue);

// Audio-model label to instrument key; empty when the label is not known.
std::string instrumentKeyForLabel (const juce::String& label);

// True for a key the engine can settle on: one of the table's, or "vocals".
bool isInstrumentKey (const std::string& key);

// True for the three sung keys: "vocals", "lead vocals", "backing vocals".
bool isVocalKey (const std::string& key);

// "drums", "bass", "vocals", "unknown" or "instruments".
std::string instrumentGroup (const std::string& key);
} // namespace quenta
