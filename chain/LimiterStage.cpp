#include "chain/LimiterStage.h"

#include "chain/LookAheadDelay.h"

#include <algorithm>
#include <cmath>

int LimiterStage::lookAheadFor (double sampleRate) noexcept
{
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    return std::max (16, (int) std::floor (rate * 0.0015));
}

void LimiterStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    lookAhead = lookAheadFor (rate);
    rings.assign ((size_t) lookAhead * 2, 0.0f);
    attack = (float) std::exp (-3.0 / lookAhead);
    release = (float) std::exp (-1.0 / (rate * 0.08));
    peakDecay = (float) std::exp (-1.0 / lookAhead);
    reset();
}

void LimiterStage::reset() noexcept
{
    std::fill (rings.begin(), rings.end(), 0.0f);
    writeIndex = 0;
    gain = 1.0f;
    peakHold = 0.0f;
}

void LimiterStage::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto numChannels = std::min (2, (int) block.getNumChannels());

    if (numChannels == 0 || rings.empty())
        return;

    const auto ceil = std::max (0.0f, ceiling.load (std::memory_order_relaxed));
    const auto knee = 0.97f * ceil;
    const auto kneeRange = ceil - knee;
    const auto numSamples = (int) block.getNumSamples();

    float* channels[2] = { block.getChannelPointer (0), numChannels > 1 ? block.getChannelPointer (1) : nullptr };
    float* ringOf[2] = { rings.data(), rings.data() + lookAhead };

    auto g = gain, hold = peakHold;
    auto index = writeIndex;

    for (int i = 0; i < numSamples; ++i)
    {
        auto peak = std::abs (channels[0][i]);
        if (numChannels > 1)
            peak = std::max (peak, std::abs (channels[1][i]));

        hold = std::max (peak, hold * peakDecay);
        const auto target = hold > ceil ? ceil / hold : 1.0f;
        const auto c = target < g ? attack : release;
        g = target * (1.0f - c) + g * c;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& slot = ringOf[ch][index];
            auto y = slot * g;
            slot = channels[ch][i];

            const auto magnitude = std::abs (y);

            if (magnitude > knee)
            {
                // With a zero ceiling the range is 0 and tanh(inf) x 0 gives 0.
                const auto shaped = knee + std::tanh ((magnitude - knee) / kneeRange) * kneeRange;
                y = std::copysign (std::min (shaped, ceil), y);
            }

            channels[ch][i] = y;
        }

        if (++index == lookAhead)
            index = 0;
    }

    gain = g;
    peakHold = hold;
    writeIndex = index;
}

void LimiterStage::processDelayOnly (const juce::dsp::AudioBlock<float>& block) noexcept
{
    gain = 1.0f;
    peakHold = 0.0f;
    if (! rings.empty())
        delayThroughRings (rings.data(), lookAhead, 2, writeIndex, block);
}
