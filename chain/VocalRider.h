#pragma once

#include "chain/PublishedSettings.h"

#include <juce_dsp/juce_dsp.h>

// Rides the level of a vocal toward a target RMS within a range, slowly
// (250 ms level, 0.8 s gain), and lets the gain drift back to unity in pauses.
class VocalRider
{
public:
    struct Settings
    {
        bool enabled = false;
        float targetDb = -18.0f; // dB RMS
        float rangeDb = 5.0f;    // +- dB
    };

    VocalRider() = default;

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    // Runs only while `enabled`; the chain adds its own switch.
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    float getAppliedGain() const noexcept { return appliedGain; }

    PublishedSettings<Settings> settings;

private:
    float levelCoefficient = 0.0f, gainCoefficient = 0.0f;
    float meanSquare = 1.0e-6f;
    float targetGain = 1.0f;
    float appliedGain = 1.0f;
};
