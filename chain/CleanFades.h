#pragma once

#include "chain/VectorLanes.h"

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

    // The envelope's and the gain's glides through one block, held in locals:
    // `step (peak)` moves them one sample on and returns the gain. Both
    // glides of the gain are worked out and the right one taken, so a loop of
    // steps has no branch.
    // The values sit in vector lanes so the compares and selects stay in
    // vector registers.
    struct Glide
    {
        quenta::lanes::Float4 threshold, e, eRest, fadeOut, fadeOutRest, fadeIn, fadeInRest, envelope, gain;

        float step (float peak) noexcept
        {
            using namespace quenta::lanes;
            envelope = eRest * Float4 { peak } + envelope * e;
            const auto t = select (envelope > threshold, splat4 (1.0f), splat4 (0.0f));
            const auto out = t * fadeOutRest + gain * fadeOut;
            const auto in = t * fadeInRest + gain * fadeIn;
            gain = select (t <= gain, out, in);
            return gain[0];
        }
    };

    // Only for a floor above -90 dB (below it the fades hold).
    Glide startGlide (float mapFloorDb) const noexcept;
    void endGlide (const Glide& glide) noexcept
    {
        fadeEnvelope = glide.envelope[0];
        fadeGain = glide.gain[0];
    }

private:
    float envelopeCoefficient = 0.0f, fadeOutCoefficient = 0.0f, fadeInCoefficient = 0.0f;
    float fadeGain = 1.0f;
    float fadeEnvelope = 0.0f;
};
