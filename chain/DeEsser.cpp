#include "chain/DeEsser.h"

#include <algorithm>
#include <cmath>

void DeEsser::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    const auto numChannels = std::max (1, (int) spec.numChannels);
    const auto maxBlock = std::max (1, (int) spec.maximumBlockSize);

    risingCoefficient = (float) std::exp (-1.0 / (sampleRate * 0.001));
    fallingCoefficient = (float) std::exp (-1.0 / (sampleRate * 0.05));

    crossover.prepare (numChannels);
    applyFrequency (frequencyHz.load (std::memory_order_relaxed));

    lowBand.setSize (numChannels, maxBlock);
    highBand.setSize (numChannels, maxBlock);
    reset();
}

void DeEsser::reset() noexcept
{
    crossover.reset();
    lowBand.clear();
    highBand.clear();
    envelope = 0.0f;
}

void DeEsser::applyFrequency (float hz) noexcept
{
    appliedFrequency = juce::jlimit (1000.0f, (float) (0.45 * sampleRate), hz);
    const auto c = LinkwitzRiley4::coefficientsFor (appliedFrequency, sampleRate);
    crossover.setCoefficients (c);
}

void DeEsser::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (! active.load (std::memory_order_relaxed))
        return;

    if (dirty.exchange (false))
        applyFrequency (frequencyHz.load (std::memory_order_relaxed));

    threshold = thresholdDb.load (std::memory_order_relaxed);
    slope = 1.0f - 1.0f / std::max (1.0f, ratio.load (std::memory_order_relaxed));
    range = rangeDb.load (std::memory_order_relaxed);

    const auto numSamples = (int) block.getNumSamples();
    const auto capacity = lowBand.getNumSamples();

    for (int start = 0; start < numSamples; start += capacity)
        processSlice (block, start, std::min (capacity, numSamples - start));
}

void DeEsser::processSlice (const juce::dsp::AudioBlock<float>& block, int start, int count) noexcept
{
    const auto numChannels = std::min ((int) block.getNumChannels(), lowBand.getNumChannels());

    for (int ch = 0; ch < numChannels; ++ch)
    {
        crossover.process (ch, block.getChannelPointer ((size_t) ch) + start,
                           lowBand.getWritePointer (ch), highBand.getWritePointer (ch), count);
    }

    // Below the threshold no log or power is needed: e > threshold is the
    // envelope above the threshold's amplitude (the dB floor of -120 matters
    // only for a threshold under it).
    const auto thresholdAmplitude = threshold >= -120.0f ? std::pow (10.0f, threshold / 20.0f) : 0.0f;
    auto env = envelope;

    for (int i = 0; i < count; ++i)
    {
        float peak = 0.0f;

        for (int ch = 0; ch < numChannels; ++ch)
            peak = std::max (peak, std::abs (highBand.getSample (ch, i)));

        env = peak + (env - peak) * (peak > env ? risingCoefficient : fallingCoefficient);

        float gain = 1.0f;

        if (env > thresholdAmplitude || threshold < -120.0f)
        {
            const auto e = env > 1.0e-6f ? 20.0f * std::log10 (env) : -120.0f;

            if (e > threshold)
            {
                const auto reduction = std::min (slope * (e - threshold), range);
                gain = reduction >= 100.0f ? 0.0f : std::pow (10.0f, -reduction / 20.0f);
            }
        }

        for (int ch = 0; ch < numChannels; ++ch)
            block.getChannelPointer ((size_t) ch)[start + i] = lowBand.getSample (ch, i) + gain * highBand.getSample (ch, i);
    }

    envelope = env;
}
