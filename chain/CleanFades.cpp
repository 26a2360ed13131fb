#include "chain/CleanFades.h"
#include "chain/VectorLanes.h"
#include "chain/BlockPeaks.h"

#include "chain/FastMath.h"

#include <algorithm>
#include <cmath>

void CleanFades::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    envelopeCoefficient = (float) std::exp (-1.0 / (rate * 0.8));
    fadeOutCoefficient = (float) std::exp (-1.0 / (rate * 1.5));
    fadeInCoefficient = (float) std::exp (-1.0 / (rate * 0.08));
}

QUENTA_VECTOR_KERNEL
void CleanFades::process (const juce::dsp::AudioBlock<float>& block, float mapFloorDb) noexcept
{
    if (mapFloorDb <= -90.0f)
        return;

    const auto threshold = std::pow (10.0f, (mapFloorDb + 18.0f) / 20.0f);
    const auto numChannels = (int) block.getNumChannels();
    const auto numSamples = (int) block.getNumSamples();
    const auto e = envelopeCoefficient;
    const auto fadeOut = fadeOutCoefficient, fadeIn = fadeInCoefficient;
    const auto fadeOutRest = 1.0f - fadeOut, fadeInRest = 1.0f - fadeIn;
    constexpr int chunkSize = 256;
    alignas (16) float gains[chunkSize];
    auto env = fadeEnvelope, gain = fadeGain;

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto n = std::min (chunkSize, numSamples - start);
        quenta::peaksAcrossChannels (block, start, n, gains);

        // Envelope and gain glide sample by sample; both glides of the gain
        // are worked out and the right one taken, so the loop has no branch.
        for (int i = 0; i < n; ++i)
        {
            env = (1.0f - e) * gains[i] + env * e;
            const auto t = quenta::fastmath::choose (env > threshold, 1.0f, 0.0f);
            const auto out = t * fadeOutRest + gain * fadeOut;
            const auto in = t * fadeInRest + gain * fadeIn;
            gain = quenta::fastmath::choose (t <= gain, out, in);
            gains[i] = gain;
        }

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* x = block.getChannelPointer ((size_t) ch) + start;

            for (int i = 0; i < n; ++i)
                x[i] *= gains[i];
        }
    }

    fadeEnvelope = env;
    fadeGain = gain;
}
