#include "chain/GentleGate.h"
#include "chain/VectorLanes.h"
#include "chain/PeakGlide.h"

#include "chain/FastMath.h"

#include <algorithm>
#include <cmath>

void GentleGate::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    // Between the hits of a drum track the gate closes, on digital silence
    // too; an opening as slow as the close would take the first tens of
    // milliseconds of every hit (some 20 dB of a snare's first 10 ms).
    openCoefficient = (float) std::exp (-1.0 / (rate * openSeconds));
    closeCoefficient = (float) std::exp (-1.0 / (rate * closeSeconds));
}

float GentleGate::thresholdFor (float mapFloorDb) noexcept
{
    if (! (mapFloorDb > -90.0f))
        return 0.0f;

    const auto db = mapFloorDb + 3.0f;
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}

GentleGate::Glide GentleGate::startGlide (float mapFloorDb) const noexcept
{
    using quenta::lanes::splat4;
    return { splat4 (thresholdFor (mapFloorDb)), splat4 (openCoefficient), splat4 (1.0f - openCoefficient),
             splat4 (closeCoefficient), splat4 (1.0f - closeCoefficient), splat4 (gateGain) };
}

QUENTA_VECTOR_KERNEL
void GentleGate::process (const juce::dsp::AudioBlock<float>& block, float mapFloorDb) noexcept
{
    auto glide = startGlide (mapFloorDb);
    quenta::applyPeakGlide (block, glide);
    endGlide (glide);
}
