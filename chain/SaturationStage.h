#pragma once

#include "chain/PublishedSettings.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

// Three saturation curves (tape, tube, console) in series, each blended in by
// its own smoothed weight, with an optional one-pole split below which the
// signal passes clean.
class SaturationStage
{
public:
    struct Settings
    {
        bool enabled = false;
        bool tape = false;
        bool tube = false;
        bool console = false;
        float drive = 1.0f;            // the tape curve's wet share reaches 1 at 16.7
        float splitCoefficient = 0.0f; // one-pole low-pass coefficient 0..1; 0 = no split
    };

    SaturationStage() = default;

    // Clears the split low-pass states; the smoothed amount and weights keep their values.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }

    PublishedSettings<Settings> settings;

    float getAmount() const noexcept { return amount; }
    float getWeight (int curve) const noexcept { return weights[(size_t) curve]; }

    enum Curve { tapeCurve, tubeCurve, consoleCurve };

private:
    std::atomic<double> sampleRate { 44100.0 };
    float amount = 0.0f;
    std::array<float, 3> weights {};
    std::array<float, 2> lowPassStates {};
};
