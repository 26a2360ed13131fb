#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Replaces every NaN and infinity in the block's first `numSamples` by 0.
void replaceNonFinite (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
