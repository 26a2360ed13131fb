#pragma once

#include "chain/AtomicString.h"
#include "chain/Biquad.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

// The channel equaliser: up to eight biquads in series. New coefficient sets
// come from the message thread through a try-locked hand-over and replace the
// running set with a 45 ms cross-fade between two filter banks, so an EQ change
// never clicks and the render thread never waits or allocates.
class EqStage
{
public:
    static constexpr int maxFilters = 8;

    struct CoefficientList
    {
        std::array<BiquadCoefficients, maxFilters> sets {};
        int numSets = 0;
    };

    EqStage() = default;

    // At the rate it plays at, keeps the filters and clears their states; at
    // another rate clears both banks and any pending set: the EQ is flat
    // until the next hand-over.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Between preparation and the first block: the set handed over next is
    // in force from the first block, without a cross-fade from flat.
    void startWithNextSet() noexcept { adoptAtOnce = true; }
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    // Message thread: replaces the pending list (sets beyond eight are dropped)
    // and raises the pending flag. Spins on `handoverLock` for the copy only.
    void handOver (const BiquadCoefficients* sets, int numSets) noexcept;
    void handOver (const std::vector<BiquadCoefficients>& sets) noexcept { handOver (sets.data(), (int) sets.size()); }

    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }

    // Render-thread view, for tests and the status readout.
    bool isCrossFading() const noexcept { return fadePosition < 1.0f; }
    int getNumActiveFilters() const noexcept { return banks[(size_t) activeBank].numFilters; }

    // The hand-over. The writer holds `handoverLock` while it replaces
    // `pendingCoefficients` and raises `pendingFlag`; the render thread only tries it.
    CoefficientList pendingCoefficients;
    std::atomic<bool> pendingFlag { false };
    juce::SpinLock handoverLock;

    // Signature of the band list last handed over; the writer compares it to
    // skip unchanged lists. Emptied by preparation.
    AtomicString bandSignature;

private:
    struct FilterBank
    {
        std::array<BiquadCoefficients, maxFilters> coefficients {};
        std::vector<std::array<BiquadState, maxFilters>> states; // one row per channel
        int numFilters = 0;

        void run (float* samples, int channel, int numSamples) noexcept;
        void runPair (float* left, float* right, int numSamples) noexcept; // channels 0 and 1
        void runAll (const juce::dsp::AudioBlock<float>& block, int numChannels, int start, int count) noexcept;
    };

    void adoptPendingSet() noexcept;
    void processSlice (const juce::dsp::AudioBlock<float>& block, int start, int count) noexcept;
    void copyToFadeBuffer (const juce::dsp::AudioBlock<float>& block, int channels, int start, int count) noexcept;

    std::atomic<double> sampleRate { 44100.0 };
    std::array<FilterBank, 2> banks;
    int activeBank = 0;
    int numChannels = 0;
    float fadePosition = 1.0f;
    bool adoptAtOnce = false;
    float fadeStep = 1.0f / (44100.0f * 0.045f);
    juce::AudioBuffer<float> fadeBuffer;
};
