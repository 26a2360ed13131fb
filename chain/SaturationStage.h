#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

// Three saturation curves (tape, tube, console) in series, each blended in by
// its own smoothed weight, with an optional one-pole split below which the
// signal passes clean.
class SaturationStage
{
public:
    SaturationStage() = default;

    // Clears the split low-pass states; the smoothed amount and weights keep their values.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }

    // Settings (message thread writes, render thread reads once per block).
    std::atomic<bool> enabled { false };
    std::atomic<bool> tape { false };
    std::atomic<bool> tube { false };
    std::atomic<bool> console { false };
    std::atomic<float> drive { 1.0f };            // the tape curve's wet share reaches 1 at 16.7
    std::atomic<float> splitCoefficient { 0.0f }; // one-pole low-pass coefficient 0..1; 0 = no split

    float getAmount() const noexcept { return amount; }
    float getWeight (int curve) const noexcept { return weights[(size_t) curve]; }

    enum Curve { tapeCurve, tubeCurve, consoleCurve };

private:
    std::atomic<double> sampleRate { 44100.0 };
    float amount = 0.0f;
    std::array<float, 3> weights {};
    std::array<float, 2> lowPassStates {};
};
