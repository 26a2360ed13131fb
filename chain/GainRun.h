#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace quenta
{
// samples := gain x samples over a run (the x86-64-v3 or v4 build where the CPU has
// it): the steady gains of the chain run here rather than through the
// framework's baseline-only vector code.
void multiplyRun (float* samples, float gain, int numSamples) noexcept;

// samples := gains x samples, sample by sample.
void multiplyRun (float* samples, const float* gains, int numSamples) noexcept;

// A smoothed gain over the buffer's first `numSamples`, with the products of
// the framework's applyGain: while the gain moves, each sample's gain serves
// every channel (made a chunk at a time, then multiplied in runs); a steady
// gain of 1 leaves the buffer alone, 0 clears it and any other multiplies each
// channel as one run.
template <typename Smoothed>
void applySmoothedGain (Smoothed& gain, juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (gain.isSmoothing())
    {
        constexpr int chunkSize = 64;
        float gains[chunkSize];

        for (int start = 0; start < numSamples; start += chunkSize)
        {
            const auto count = std::min (chunkSize, numSamples - start);

            for (int i = 0; i < count; ++i)
                gains[i] = gain.getNextValue();

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                multiplyRun (buffer.getWritePointer (ch) + start, gains, count);
        }

        return;
    }

    const auto g = gain.getTargetValue();

    if (g == 1.0f || buffer.hasBeenCleared())
        return;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        if (g == 0.0f)
            buffer.clear (ch, 0, numSamples);
        else
            multiplyRun (buffer.getWritePointer (ch), g, numSamples);
    }
}
} // namespace quenta
