#pragma once

#include <juce_dsp/juce_dsp.h>

// Fades a track's bleed and noise out between its parts: when the 0.8 s peak
// envelope falls under 18 dB above the noise floor the gain fades out over
// 1.5 s, and comes back over 80 ms when the part returns.
class CleanFades
{
public:
    CleanFades() = default;

    void prepare (const juce::dsp::ProcessSpec& spec);

    // Switched on, the map settled and the track active under 95 % of the song.
    // With no measured floor (-90 dB or less) gain and envelope hold.
    void process (const juce::dsp::AudioBlock<float>& block, float mapFloorDb) noexcept;

    // Every other block, and the analysis reset: gain 1, envelope 0.
    void bypass() noexcept
    {
        fadeGain = 1.0f;
        fadeEnvelope = 0.0f;
    }

    float getGain() const noexcept { return fadeGain; }
    float getEnvelope() const noexcept { return fadeEnvelope; }

private:
    float envelopeCoefficient = 0.0f, fadeOutCoefficient = 0.0f, fadeInCoefficient = 0.0f;
    float fadeGain = 1.0f;
    float fadeEnvelope = 0.0f;
};
