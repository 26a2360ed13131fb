#include "chain/GentleGate.h"
#include "chain/VectorLanes.h"
#include "chain/BlockPeaks.h"

#include "chain/FastMath.h"

#include <algorithm>
#include <cmath>

void GentleGate::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    openCoefficient = (float) std::exp (-1.0 / (rate * 0.1));
    closeCoefficient = (float) std::exp (-1.0 / (rate * 0.2));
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
    const auto numChannels = (int) block.getNumChannels();
    const auto numSamples = (int) block.getNumSamples();
    constexpr int chunkSize = 256;
    alignas (16) float gains[chunkSize];
    auto glide = startGlide (mapFloorDb);

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto n = std::min (chunkSize, numSamples - start);
        quenta::peaksAcrossChannels (block, start, n, gains);

        for (int i = 0; i < n; ++i)
            gains[i] = glide.step (gains[i]);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* x = block.getChannelPointer ((size_t) ch) + start;

            for (int i = 0; i < n; ++i)
                x[i] *= gains[i];
        }
    }

    endGlide (glide);
}
