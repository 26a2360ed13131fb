#pragma once

#include "chain/Biquad.h"
#include "chain/CoefficientHandover.h"
#include "chain/LinkwitzRiley4.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <vector>

// Mid/side treatment of a stereo track: mono lows (the side high-passed), a
// high shelf on the side, and width with an 18 ms delayed mid added to the side
// when widening. Mono blocks pass untouched.
class StereoStage
{
public:
    StereoStage() = default;

    // Takes the current corner and shelf settings at once and clears the filters and the delay.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    // Message thread: recomputes the side shelf from `sideShelfHz` and
    // `sideShelfDb` and hands it to the render thread.
    void makeHighShelf() noexcept;

    // Message thread: stores the mono-low corner and hands its crossover
    // coefficients to the render thread (also while mono lows are off).
    void setMonoLowsHz (float hz) noexcept;

    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    int getWidthDelaySamples() const noexcept { return widthDelaySamples; }

    // Settings (message thread writes, render thread reads once per block).
    std::atomic<bool> monoLows { false };
    std::atomic<float> monoLowsHz { 100.0f };
    std::atomic<bool> sideShelf { false };
    std::atomic<float> sideShelfHz { 10000.0f };
    std::atomic<float> sideShelfDb { 2.0f };
    std::atomic<bool> widthEnabled { false };
    std::atomic<float> width { 1.0f }; // side gain factor, 1 = unchanged

private:
    // A coefficient set carries the rate it was computed for; one computed
    // before a rate change is dropped (preparation already used the latest settings).
    struct ShelfSet
    {
        BiquadCoefficients coefficients;
        double sampleRate = 0.0;
    };

    struct CrossoverSet
    {
        LinkwitzRiley4::Coefficients coefficients;
        double sampleRate = 0.0;
    };

    static BiquadCoefficients shelfFor (double sampleRate, float hz, float db) noexcept;

    std::atomic<double> sampleRate { 44100.0 };
    LinkwitzRiley4 sideHighPass;
    BiquadCoefficients shelfCoefficients;
    BiquadState shelfState;
    CoefficientHandover<ShelfSet> shelfHandover;
    CoefficientHandover<CrossoverSet> crossoverHandover;

    std::vector<float> midDelay;
    int midDelayWrite = 0;
    int widthDelaySamples = 0;
};
