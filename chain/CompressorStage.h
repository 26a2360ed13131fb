#pragma once

#include "chain/PublishedSettings.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

// Feed-forward peak compressor with dry/wet mix and a make-up gain that glides
// in dB. The rule engine publishes the settings as one set (message thread);
// the render thread takes the newest set once per block and smooths each
// value toward it, so a new decision never steps the sound.
class CompressorStage
{
public:
    struct Settings
    {
        bool enabled = true;
        float ratio = 2.0f;       // >= 1
        float attackMs = 20.0f;   // >= 0.01
        float releaseMs = 150.0f;
        float thresholdDb = -18.0f;
        float mix = 1.0f;         // wet share 0..1
        float makeupDb = 0.0f;
    };

    CompressorStage() = default;

    void prepare (const juce::dsp::ProcessSpec& spec);
    // Clears the per-channel envelopes; the smoothed settings keep their values.
    void reset() noexcept;
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    PublishedSettings<Settings> settings;

    // Smoothed values as the render thread last used them.
    float getCurrentThresholdDb() const noexcept { return currentThresholdDb; }
    float getCurrentRatio() const noexcept { return currentRatio; }
    float getCurrentMix() const noexcept { return currentMix; }
    float getCurrentMakeupDb() const noexcept { return currentMakeupDb; }

private:
    static constexpr int chunkSize = 256;

    void updateBallistics() noexcept;
    void followEnvelopes (const juce::dsp::AudioBlock<float>& block, int numChannels, int start, int count) noexcept;
    void applyGains (float* samples, const float* envelopes, int count, float wet) const noexcept;
    void applyMakeup (const juce::dsp::AudioBlock<float>& block, float oldDb, float newDb) noexcept;

    double sampleRate = 44100.0;
    double expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / 44100.0;

    float currentThresholdDb = -18.0f;
    float currentRatio = 2.0f;
    float currentAttackMs = 20.0f;
    float currentReleaseMs = 150.0f;
    float currentMix = 1.0f;
    float currentMakeupDb = 0.0f;

    float thresholdGain = 0.0f, ratioExponent = 0.0f, attackCoefficient = 0.0f, releaseCoefficient = 0.0f;

    std::vector<float> envelopes;

    // One chunk of each channel's envelope (more channels than prepared stay dry).
    juce::AudioBuffer<float> envelopeChunk;
    alignas (16) float makeupGains[chunkSize] {};
};
