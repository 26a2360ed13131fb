#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace quenta::bench
{
// Noise shaped like a busy stereo track, with a low tone under it: loud
// enough to make every dynamic stage work, different in the two channels so
// the stereo stages have something to do.
inline juce::AudioBuffer<float> programme (int numSamples, int seed = 7)
{
    juce::AudioBuffer<float> source (2, numSamples);
    juce::Random random (seed);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            source.setSample (ch, i, 0.4f * (random.nextFloat() * 2.0f - 1.0f) + 0.3f * std::sin (0.02f * (float) i));
    return source;
}
} // namespace quenta::bench
