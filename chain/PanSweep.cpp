#include "chain/PanSweep.h"

#include <cmath>

void PanSweep::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    phaseIncrement = juce::MathConstants<double>::twoPi * sweepHz / rate;
}

void PanSweep::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (block.getNumChannels() < 2)
        return;

    active.store (true, std::memory_order_relaxed);
    depth.store (sweepDepth, std::memory_order_relaxed);

    auto* left = block.getChannelPointer (0);
    auto* right = block.getChannelPointer (1);
    const auto numSamples = (int) block.getNumSamples();
    constexpr auto twoPi = juce::MathConstants<double>::twoPi;
    constexpr auto quarterPi = juce::MathConstants<float>::pi * 0.25f;
    constexpr auto sqrt2 = juce::MathConstants<float>::sqrt2;

    auto p = phase.load (std::memory_order_relaxed);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto a = (sweepDepth * (float) std::sin (p) + 1.0f) * quarterPi;
        left[i] *= std::cos (a) * sqrt2;
        right[i] *= std::sin (a) * sqrt2;

        p += phaseIncrement;
        if (p > twoPi)
            p -= twoPi;
    }

    phase.store (p, std::memory_order_relaxed);
}
