#pragma once

#include "chain/Biquad.h"
#include "chain/LinkwitzRiley4.h"
#include "chain/PublishedSettings.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <vector>

// Mid/side treatment of a stereo track: mono lows (the side high-passed), a
// high shelf on the side, and width with an 18 ms delayed mid added to the side
// when widening. Mono blocks pass untouched.
class StereoStage
{
public:
    struct Settings
    {
        bool monoLows = false;
        float monoLowsHz = 100.0f;
        bool sideShelf = false;
        float sideShelfHz = 10000.0f;
        float sideShelfDb = 2.0f;
        bool widthEnabled = false;
        float width = 1.0f; // side gain factor, 1 = unchanged
    };

    StereoStage() = default;

    // Takes the newest settings and clears the filters and the delay.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    // Message thread: hands a whole set to the render thread, together with
    // the side shelf and the mono-low crossover computed from it, so switches
    // and filters always change in the same block.
    void publish (const Settings& settings) noexcept;

    template <typename Change>
    void update (Change&& change) noexcept
    {
        auto s = published();
        change (s);
        publish (s);
    }

    // Message thread: the last set published.
    const Settings& published() const noexcept { return handed.published().settings; }

    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }
    int getWidthDelaySamples() const noexcept { return widthDelaySamples; }

private:
    // A set with its filters. Filters computed for another rate are dropped
    // (preparation already computed them for the new one).
    struct HandedSet
    {
        Settings settings;
        BiquadCoefficients shelf;
        LinkwitzRiley4::Coefficients crossover;
        double sampleRate = 0.0;
    };

    static BiquadCoefficients shelfFor (double sampleRate, float hz, float db) noexcept;
    void widenSide (float* left, float* right, int numSamples, float width) noexcept;

    static constexpr int widthStretch = 256;

    std::atomic<double> sampleRate { 44100.0 };
    PublishedSettings<HandedSet> handed;
    LinkwitzRiley4 sideHighPass;
    BiquadCoefficients shelfCoefficients;
    BiquadState shelfState;
    std::vector<float> midDelay;
    int midDelayWrite = 0;
    int widthDelaySamples = 0;
};
