#include "chain/TransientShaper.h"

#include <algorithm>
#include <cmath>

void TransientShaper::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    fastRise = (float) std::exp (-1.0 / (rate * 0.0005));
    fastFall = (float) std::exp (-1.0 / (rate * 0.01));
    slowRise = (float) std::exp (-1.0 / (rate * 0.015));
    slowFall = (float) std::exp (-1.0 / (rate * 0.08));
    reset();
}

void TransientShaper::reset() noexcept
{
    fastEnvelope = slowEnvelope = 0.0f;
}

void TransientShaper::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (! enabled.load (std::memory_order_relaxed))
        return;

    const auto numChannels = (int) block.getNumChannels();
    const auto numSamples = (int) block.getNumSamples();

    // 10^((amount / 100 x 12 x t) / 20) = exp(k t), one exponential per sample.
    const auto k = amountPercent.load (std::memory_order_relaxed) / 100.0f * 12.0f / 20.0f * 2.302585093f;
    auto fast = fastEnvelope, slow = slowEnvelope;

    for (int i = 0; i < numSamples; ++i)
    {
        float peak = 0.0f;

        for (int ch = 0; ch < numChannels; ++ch)
            peak = std::max (peak, std::abs (block.getChannelPointer ((size_t) ch)[i]));

        fast += (peak - fast) * (1.0f - (peak > fast ? fastRise : fastFall));
        slow += (peak - slow) * (1.0f - (peak > slow ? slowRise : slowFall));

        const auto t = slow > 1.0e-6f ? juce::jlimit (0.0f, 1.0f, (fast - slow) / slow) : 0.0f;
        const auto gain = std::exp (k * t);

        for (int ch = 0; ch < numChannels; ++ch)
            block.getChannelPointer ((size_t) ch)[i] *= gain;
    }

    fastEnvelope = fast;
    slowEnvelope = slow;
}
