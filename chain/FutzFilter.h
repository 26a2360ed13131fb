#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

// The lo-fi "telephone" effect: a one-pole band (400..3000 Hz, or 550..3600 Hz
// in the megaphone variant) driven into tanh and cross-faded in per sample.
class FutzFilter
{
public:
    // Section choices of the effect.
    enum Section { wholeTake = 0, loudParts = 1, quietParts = 2 };

    FutzFilter() = default;

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // The mix the block glides toward: (engaged ? fxFutz : 0) x the section's
    // weight (1 for the whole take, songEnergy for loud parts, 1 - songEnergy for quiet parts).
    static float targetFor (bool engaged, float fxFutz, int section, float songEnergy) noexcept;

    // Called for every block; does nothing while both the target and the mix are silent.
    void process (const juce::dsp::AudioBlock<float>& block, float target, bool megaphone) noexcept;

    float getMix() const noexcept { return futzMix.load (std::memory_order_relaxed); }

private:
    struct Band
    {
        float highPassCoefficient = 0.0f, lowPassCoefficient = 0.0f, drive = 1.0f;
    };

    Band telephone, megaphoneBand;
    std::array<float, 2> highStates {}, lowStates {};
    std::atomic<float> futzMix { 0.0f }; // written by the render thread only
};
