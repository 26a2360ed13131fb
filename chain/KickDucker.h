#pragma once

#include "chain/LinkwitzRiley4.h"
#include "chain/PublishedSettings.h"

#include <juce_dsp/juce_dsp.h>

// Ducks the lows of a bass track under the session's kick: below the
// crossover the signal is turned down by `depth` at a kick peak of 0.15
// (-16.5 dBFS) or more, with a 5 ms attack and a tempo-derived release.
class KickDucker
{
public:
    struct Settings
    {
        bool enabled = false;
        float crossoverHz = 120.0f;
        float depth = 0.5f;                // 0.5 = -6 dB at full kick level
        float releaseCoefficient = 0.999f; // per-sample one-pole recovery
    };

    KickDucker() = default;

    // Takes the current crossover and clears the filters; the duck gain returns to 1.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // `kickPeak` is the session's published kick level. Acts while `enabled`.
    void process (const juce::dsp::AudioBlock<float>& block, float kickPeak) noexcept;

    float getDuckGain() const noexcept { return duckGain; }

    PublishedSettings<Settings> settings;

private:
    static constexpr int chunkSize = 256;

    void applyCrossover (float hz) noexcept;
    void processChunk (const juce::dsp::AudioBlock<float>& block, int numChannels, int start, int count, float target, float release) noexcept;

    double sampleRate = 44100.0;
    LinkwitzRiley4Crossover crossover; // the low-pass and high-pass filters
    juce::AudioBuffer<float> lowBand, highBand; // one chunk of the bands of a channel not run in the pair
    alignas (16) float duckGains[chunkSize] {};
    float duckGain = 1.0f;
    float attackCoefficient = 0.0f;
    float appliedCrossover = 120.0f;
};
