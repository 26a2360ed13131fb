#pragma once

#include "chain/LinkwitzRiley4.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

// Split-band de-esser: a 4th-order Linkwitz-Riley crossover divides the block
// at the split frequency and only the high band is turned down, by the
// compressor-style reduction of its peak envelope over the threshold.
class DeEsser
{
public:
    DeEsser() = default;

    // Takes the current split frequency and clears filters and envelope.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    // Acts while `active`.
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    float getSplitFrequency() const noexcept { return appliedFrequency; }

    // Settings (message thread writes, render thread reads once per block).
    std::atomic<bool> active { false };
    std::atomic<bool> dirty { false };           // raised after `frequencyHz` changed
    std::atomic<float> frequencyHz { 7000.0f };  // split frequency
    std::atomic<float> thresholdDb { -22.0f };
    std::atomic<float> ratio { 4.0f };
    std::atomic<float> rangeDb { 6.0f };

private:
    static constexpr int chunkSize = 256;

    void applyFrequency (float hz) noexcept;
    void processChunk (const juce::dsp::AudioBlock<float>& block, int numChannels, int start, int count) noexcept;
    void applyGains (const juce::dsp::AudioBlock<float>& block, int numChannels, int start, int count) noexcept;

    double sampleRate = 44100.0;
    LinkwitzRiley4Crossover crossover; // the low-pass and high-pass filters
    float envelope = 0.0f;
    float risingCoefficient = 0.0f, fallingCoefficient = 0.0f;
    float appliedFrequency = 7000.0f;

    // Per-block copies of the settings.
    float threshold = -22.0f, slope = 0.75f, range = 6.0f;

    // One chunk of both bands of every channel, of the envelope and of the gains.
    juce::AudioBuffer<float> lowBand, highBand;
    alignas (16) float envelopes[chunkSize] {};
    alignas (16) float gains[chunkSize] {};
};
