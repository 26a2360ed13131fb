#pragma once

#include "chain/PublishedSettings.h"

#include <juce_dsp/juce_dsp.h>

// Lifts or softens attacks: the gap between a fast and a slow peak envelope
// marks a transient, which gets up to +-12 dB at amounts of +-100 %.
class TransientShaper
{
public:
    struct Settings
    {
        bool enabled = false;
        float amountPercent = -20.0f; // +100 gives up to +12 dB on attacks
    };

    TransientShaper() = default;

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    // Acts while `enabled`.
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    PublishedSettings<Settings> settings;

private:
    float fastRise = 0.0f, fastFall = 0.0f, slowRise = 0.0f, slowFall = 0.0f;
    float fastEnvelope = 0.0f, slowEnvelope = 0.0f;
};
