#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>

// Rides the level of a vocal toward a target RMS within a range, slowly
// (250 ms level, 0.8 s gain), and lets the gain drift back to unity in pauses.
class VocalRider
{
public:
    VocalRider() = default;

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    // Runs only while `enabled`; the chain adds its own switch.
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    float getAppliedGain() const noexcept { return appliedGain; }

    // Settings (message thread writes, render thread reads once per block).
    std::atomic<bool> enabled { false };
    std::atomic<float> targetDb { -18.0f }; // dB RMS
    std::atomic<float> rangeDb { 5.0f };    // +- dB

private:
    float levelCoefficient = 0.0f, gainCoefficient = 0.0f;
    float meanSquare = 1.0e-6f;
    float targetGain = 1.0f;
    float appliedGain = 1.0f;
};
