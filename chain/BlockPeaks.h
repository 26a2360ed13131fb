#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace quenta
{
// peaks[i] := the largest |x| over every channel of the block at sample
// start + i, for i in 0..n-1. The loop vectorises; the stages that follow a
// block's peak sample by sample take it from here.
inline void peaksAcrossChannels (const juce::dsp::AudioBlock<float>& block, int start, int n, float* peaks) noexcept
{
    std::fill (peaks, peaks + n, 0.0f);
    for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
    {
        const auto* x = block.getChannelPointer (ch) + start;
        for (int i = 0; i < n; ++i)
            peaks[i] = std::max (peaks[i], std::abs (x[i]));
    }
}
} // namespace quenta
