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

QUENTA_VECTOR_KERNEL
void GentleGate::process (const juce::dsp::AudioBlock<float>& block, float mapFloorDb) noexcept
{
    const auto threshold = thresholdFor (mapFloorDb);
    const auto numChannels = (int) block.getNumChannels();
    const auto numSamples = (int) block.getNumSamples();
    const auto open = openCoefficient, close = closeCoefficient;
    const auto openRest = 1.0f - open, closeRest = 1.0f - close;
    constexpr int chunkSize = 256;
    alignas (16) float gains[chunkSize];
    auto gain = gateGain;

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto n = std::min (chunkSize, numSamples - start);
        quenta::peaksAcrossChannels (block, start, n, gains);

        // The gain glides sample by sample; both glides are worked out and
        // the right one taken, so the loop has no branch.
        for (int i = 0; i < n; ++i)
        {
            const auto t = quenta::fastmath::choose (gains[i] > threshold, 1.0f, 0.0f);
            const auto opening = t * openRest + gain * open;
            const auto closing = t * closeRest + gain * close;
            gain = quenta::fastmath::choose (t > gain, opening, closing);
            gains[i] = gain;
        }

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* x = block.getChannelPointer ((size_t) ch) + start;

            for (int i = 0; i < n; ++i)
                x[i] *= gains[i];
        }
    }

    gateGain = gain;
}
