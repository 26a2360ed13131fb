#include "chain/SaturationStage.h"

#include <cmath>

namespace
{
constexpr float activeThreshold = 0.0005f;
} // namespace

void SaturationStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate.store (spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0, std::memory_order_relaxed);
    reset();
}

void SaturationStage::reset() noexcept
{
    lowPassStates.fill (0.0f);
}

void SaturationStage::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto target = enabled.load (std::memory_order_relaxed) ? drive.load (std::memory_order_relaxed) : 0.0f;
    amount += (target - amount) * 0.12f;

    const bool switches[] = { tape.load (std::memory_order_relaxed),
                              tube.load (std::memory_order_relaxed),
                              console.load (std::memory_order_relaxed) };

    for (size_t i = 0; i < weights.size(); ++i)
        weights[i] += ((switches[i] ? 1.0f : 0.0f) - weights[i]) * 0.08f;

    if (! (amount > activeThreshold))
        return;

    const auto numSamples = (int) block.getNumSamples();
    const auto numChannels = (int) block.getNumChannels();
    const auto split = splitCoefficient.load (std::memory_order_relaxed);

    // The split keeps one low-pass state for each of two channels; wider
    // buffers saturate whole.
    const bool useSplit = split > 0.0f && numChannels <= (int) lowPassStates.size();

    const auto tapeWet = amount * 0.06f * weights[tapeCurve];
    const auto tubeWet = amount * 0.08f * weights[tubeCurve];
    const auto consoleWet = amount * 0.1f * weights[consoleCurve];
    const bool useTape = weights[tapeCurve] > activeThreshold;
    const bool useTube = weights[tubeCurve] > activeThreshold;
    const bool useConsole = weights[consoleCurve] > activeThreshold;

    const auto tapeNorm = 1.0f / std::tanh (1.4f);
    const auto tubeNorm = 1.0f / std::atan (1.56f);
    // Written as the curve evaluates them, so it passes exactly through 0 and 1.
    const auto consoleOffset = std::tanh ((0.0f + 0.15f) * 1.72f);
    const auto consoleNorm = 1.0f / (std::tanh ((1.0f + 0.15f) * 1.72f) - consoleOffset);

    // Low band, the three curves and the sum run sample by sample, so no block
    // copy of the low band is needed and blocks of any length split alike.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* samples = block.getChannelPointer ((size_t) ch);
        auto lp = useSplit ? lowPassStates[(size_t) ch] : 0.0f;

        for (int i = 0; i < numSamples; ++i)
        {
            auto x = samples[i];
            float low = 0.0f;

            if (useSplit)
            {
                lp += (x - lp) * split;
                low = lp;
                x -= lp;
            }

            if (useTape)
                x = tapeWet * std::tanh (1.4f * x) * tapeNorm + (1.0f - tapeWet) * x;

            if (useTube)
                x = tubeWet * std::atan (1.56f * x) * tubeNorm + (1.0f - tubeWet) * x;

            if (useConsole)
                x = consoleWet * (std::tanh ((x + 0.15f) * 1.72f) - consoleOffset) * consoleNorm + (1.0f - consoleWet) * x;

            samples[i] = useSplit ? x + low : x;
        }

        if (useSplit)
            lowPassStates[(size_t) ch] = lp;
    }
}
