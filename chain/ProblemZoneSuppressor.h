#pragma once

#include "chain/VectorLanes.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

// Dynamic resonance suppressor: five fixed bands (2 to 9 kHz) each listen to
// the incoming mono signal and, when a band stands out from the full-band
// level, cut it with a bell of up to 6 dB. The cuts act in series; the
// detectors all hear the block as it entered the stage.
class ProblemZoneSuppressor
{
public:
    static constexpr int numBands = 5;
    static constexpr std::array<double, numBands> bandFrequencies { 2000.0, 3000.0, 4500.0, 6500.0, 9000.0 };

    ProblemZoneSuppressor() = default;

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    // Acts while `amount` > 0.001 on blocks of one or two channels.
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    // The cut in dB that a band's bell currently applies (render thread view).
    double getAppliedCutDb (int band) const noexcept { return bands[(size_t) band].appliedCutDb; }

    // Strength 0..1, written by the rule engine.
    std::atomic<float> amount { 0.0f };

private:
    struct Biquad
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    struct BiquadState
    {
        double s1 = 0.0, s2 = 0.0;

        double process (const Biquad& c, double x) noexcept
        {
            const auto y = c.b0 * x + s1;
            s1 = c.b1 * x - c.a1 * y + s2;
            s2 = c.b2 * x - c.a2 * y;
            return y;
        }
    };

    struct Band
    {
        double cosOmega = 1.0, alpha = 0.0;
        Biquad detector;
        BiquadState detectorState;
        Biquad cut;
        std::array<BiquadState, 2> cutStates;
        double bandEnvelope = 0.0;
        double smoothedCutDb = 0.0, appliedCutDb = 0.0;
    };

    static constexpr int chunkSize = 128;

    void processSlice (const juce::dsp::AudioBlock<float>& block, int start, int count, float strength) noexcept;
    void followLevels (const float* mono, int count) noexcept;
    void findCuts (int count, float strength) noexcept;
    void smoothCuts (int count) noexcept;
    void applyCuts (float* left, float* right, int count) noexcept;
    static Biquad bellCut (const Band& band, double cutDb) noexcept;
    void remakeBell (int band, double cutDb) noexcept;
    void remakeBells (int sample) noexcept;

    std::array<Band, numBands> bands;
    double fullEnvelope = 0.0; // the same for every band: they all hear the same signal
    double attack = 0.0, release = 0.0, cutSmoothing = 0.0;
    juce::AudioBuffer<float> scratch; // the block as it entered, mixed to mono

    // One chunk, sample by sample: the envelopes (+1e-9, as floats for the
    // cut's logarithm) of bands 0 to 3, and of band 4 and the full band; each
    // band's cut before smoothing; the smoothed cuts; and the samples at which
    // a band re-makes its bell.
    alignas (32) float lowLevels[chunkSize][4] {};
    alignas (32) float highLevels[chunkSize][4] {};
    alignas (32) float lowCuts[chunkSize][4] {};
    alignas (32) float highCuts[chunkSize] {};
    alignas (32) double lowSmoothed[chunkSize][4] {};
    alignas (32) double highSmoothed[chunkSize] {};
    int remakeSamples[chunkSize] {};
    int numRemakes = 0;

    // Each band's bell coefficients b0, b1, b2, a1, a2, each twice (one per
    // channel lane).
    quenta::lanes::Double2 bellLanes[numBands][5] {};
};
