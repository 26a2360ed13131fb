#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace quenta
{
// samples := gain x samples over a run (the x86-64-v3 build where the CPU has
// it): the steady gains of the chain run here rather than through the
// framework's baseline-only vector code.
void multiplyRun (float* samples, float gain, int numSamples) noexcept;

// A smoothed gain over the buffer's first `numSamples`, as the framework's
// applyGain does it: per sample while the gain moves; a steady gain of 1
// leaves the buffer alone, 0 clears it and any other multiplies each channel
// as one run.
template <typename Smoothed>
void applySmoothedGain (Smoothed& gain, juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    if (gain.isSmoothing())
    {
        gain.applyGain (buffer, numSamples);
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
