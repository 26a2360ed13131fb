#pragma once

#include "chain/BlockPeaks.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

namespace quenta
{
// A gain that glides after the block's peak, applied over the block: each
// sample's largest magnitude across the channels steps `glide` (whose
// `step (peak)` returns the gain for that sample), and every channel is
// multiplied by it. The gate and the fades differ only in their glide.
template <typename Glide>
inline void applyPeakGlide (const juce::dsp::AudioBlock<float>& block, Glide& glide) noexcept
{
    const auto numChannels = (int) block.getNumChannels();
    const auto numSamples = (int) block.getNumSamples();
    constexpr int chunkSize = 256;
    alignas (16) float gains[chunkSize];

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto n = std::min (chunkSize, numSamples - start);
        peaksAcrossChannels (block, start, n, gains);

        for (int i = 0; i < n; ++i)
            gains[i] = glide.step (gains[i]);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* x = block.getChannelPointer ((size_t) ch) + start;

            for (int i = 0; i < n; ++i)
                x[i] *= gains[i];
        }
    }
}
} // namespace quenta
