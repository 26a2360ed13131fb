/*
 * Turns the song map's noise floor into a gate threshold, runs the stored envelope and gain
 * through the block as a Glide, then stores them back for the next block.
 */
#include "chain/CleanFades.h"
#include "chain/VectorLanes.h"
#include "chain/PeakGlide.h"

#include "chain/FastMath.h"

#include <algorithm>
#include <cmath>

void CleanFades::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    // Each coefficient is a one-pole factor exp(-1 / (rate x seconds)); a 44100 Hz rate falls back
    // in when the spec gives none.
    envelopeCoefficient = (float) std::exp (-1.0 / (rate * 0.8));
    fadeOutCoefficient = (float) std::exp (-1.0 / (rate * 1.5));
    fadeInCoefficient = (float) std::exp (-1.0 / (rate * 0.08));
}

CleanFades::Glide CleanFades::startGlide (float mapFloorDb) const noexcept
{
    using quenta::lanes::splat4;
    // The threshold sits 18 dB over the floor: a floor of -60 dB gives 10^(-42/20), about 0.0079.
    return { splat4 (std::pow (10.0f, (mapFloorDb + 18.0f) / 20.0f)), splat4 (envelopeCoefficient), splat4 (1.0f - envelopeCoefficient),
             splat4 (fadeOutCoefficient), splat4 (1.0f - fadeOutCoefficient), splat4 (fadeInCoefficient),
             splat4 (1.0f - fadeInCoefficient), splat4 (fadeEnvelope), splat4 (fadeGain) };
}

QUENTA_VECTOR_KERNEL
void CleanFades::process (const juce::dsp::AudioBlock<float>& block, float mapFloorDb) noexcept
{
    // No measured floor, so gain and envelope stay as they are.
    if (mapFloorDb <= -90.0f)
        return;

    auto glide = startGlide (mapFloorDb);
    quenta::applyPeakGlide (block, glide);
    // Without this write-back the next block would restart from the old envelope and gain.
    endGlide (glide);
}
