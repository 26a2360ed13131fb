#pragma once

#include "chain/LinkwitzRiley4.h"
#include "chain/PublishedSettings.h"

#include <juce_dsp/juce_dsp.h>

// Split-band de-esser: a 4th-order Linkwitz-Riley crossover divides the block
// at the split frequency and only the high band is turned down, by the
// compressor-style reduction of its peak envelope over the threshold.
class DeEsser
{
public:
    struct Settings
    {
        bool active = false;
        float frequencyHz = 7000.0f; // split frequency
        float thresholdDb = -22.0f;
        float ratio = 4.0f;
        float rangeDb = 6.0f;
    };

    DeEsser() = default;

    // Takes the current split frequency and clears filters and envelope.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    // Acts while the settings in use say `active`. A new split frequency is
    // taken into the crossover by the first block that sees it.
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    float getSplitFrequency() const noexcept { return appliedFrequency; }

    PublishedSettings<Settings> settings;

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
    float requestedFrequency = 7000.0f; // before the clamp to the rate

    // Per-block copies of the settings.
    float threshold = -22.0f, slope = 0.75f, range = 6.0f;

    // One chunk of both bands of every channel, of the envelope and of the gains.
    juce::AudioBuffer<float> lowBand, highBand;
    alignas (16) float envelopes[chunkSize] {};
    alignas (16) float pairBands[chunkSize][4] {}; // low 0, low 1, high 0, high 1
    alignas (16) float gains[chunkSize] {};
};
