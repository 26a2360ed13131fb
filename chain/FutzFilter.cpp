#include "chain/FutzFilter.h"

#include <algorithm>
#include <cmath>

void FutzFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    constexpr auto twoPi = juce::MathConstants<double>::twoPi;

    auto bandFor = [rate] (double lowEdge, double highEdge, float drive)
    {
        // Stored as the one-pole increments 1 - exp(-2 pi f / sr).
        return Band { (float) (1.0 - std::exp (-twoPi * lowEdge / rate)),
                      (float) (1.0 - std::exp (-twoPi * highEdge / rate)),
                      drive };
    };

    telephone = bandFor (400.0, 3000.0, 2.2f);
    megaphoneBand = bandFor (550.0, 3600.0, 4.0f);
    reset();
}

void FutzFilter::reset() noexcept
{
    highStates.fill (0.0f);
    lowStates.fill (0.0f);
}

float FutzFilter::targetFor (bool engaged, float fxFutz, int section, float songEnergy) noexcept
{
    const auto weight = section == quietParts ? 1.0f - songEnergy
                      : section == loudParts  ? songEnergy
                                              : 1.0f;
    return (engaged ? fxFutz : 0.0f) * juce::jlimit (0.0f, 1.0f, weight);
}

void FutzFilter::process (const juce::dsp::AudioBlock<float>& block, float target, bool megaphone) noexcept
{
    auto mix = futzMix.load (std::memory_order_relaxed);

    if (! (target > 0.0001f) && ! (mix > 0.0001f))
        return;

    const auto& band = megaphone ? megaphoneBand : telephone;
    const auto numChannels = std::min (2, (int) block.getNumChannels());
    const auto numSamples = (int) block.getNumSamples();
    float* channels[2] = { numChannels > 0 ? block.getChannelPointer (0) : nullptr,
                           numChannels > 1 ? block.getChannelPointer (1) : nullptr };

    for (int i = 0; i < numSamples; ++i)
    {
        mix += (target - mix) * 0.0015f;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& s1 = highStates[(size_t) ch];
            auto& s2 = lowStates[(size_t) ch];
            const auto x = channels[ch][i];
            s1 += (x - s1) * band.highPassCoefficient;
            s2 += ((x - s1) - s2) * band.lowPassCoefficient;
            channels[ch][i] = mix * 0.9f * std::tanh (band.drive * s2) + (1.0f - mix) * x;
        }
    }

    futzMix.store (mix, std::memory_order_relaxed);
}
