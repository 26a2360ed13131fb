#include "chain/KickDucker.h"

#include <algorithm>
#include <cmath>

void KickDucker::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    const auto numChannels = std::max (1, (int) spec.numChannels);
    const auto maxBlock = std::max (1, (int) spec.maximumBlockSize);

    attackCoefficient = (float) std::exp (-1.0 / (sampleRate * 0.005));

    crossover.prepare (numChannels);
    applyCrossover (crossoverHz.load (std::memory_order_relaxed));

    lowBand.setSize (numChannels, maxBlock);
    highBand.setSize (numChannels, maxBlock);
    reset();
}

void KickDucker::reset() noexcept
{
    crossover.reset();
    lowBand.clear();
    highBand.clear();
    duckGain = 1.0f;
}

void KickDucker::applyCrossover (float hz) noexcept
{
    appliedCrossover = hz;
    // The filter itself stays inside 10 Hz .. 0.45 x rate whatever a rulebook asks.
    const auto cutoff = juce::jlimit (10.0, 0.45 * sampleRate, (double) hz);
    const auto c = LinkwitzRiley4::coefficientsFor (cutoff, sampleRate);
    crossover.setCoefficients (c);
}

void KickDucker::process (const juce::dsp::AudioBlock<float>& block, float kickPeak) noexcept
{
    if (! enabled.load (std::memory_order_relaxed))
        return;

    const auto newCrossover = crossoverHz.load (std::memory_order_relaxed);

    if (std::abs (newCrossover - appliedCrossover) > 0.5f)
        applyCrossover (newCrossover);

    const auto k = juce::jlimit (0.0f, 1.0f, kickPeak / 0.15f);
    const auto target = 1.0f - k * depth.load (std::memory_order_relaxed);
    const auto release = releaseCoefficient.load (std::memory_order_relaxed);

    const auto numSamples = (int) block.getNumSamples();
    const auto capacity = lowBand.getNumSamples();

    for (int start = 0; start < numSamples; start += capacity)
        processSlice (block, start, std::min (capacity, numSamples - start), target, release);
}

void KickDucker::processSlice (const juce::dsp::AudioBlock<float>& block, int start, int count, float target, float release) noexcept
{
    const auto numChannels = std::min ((int) block.getNumChannels(), lowBand.getNumChannels());

    for (int ch = 0; ch < numChannels; ++ch)
    {
        crossover.process (ch, block.getChannelPointer ((size_t) ch) + start,
                           lowBand.getWritePointer (ch), highBand.getWritePointer (ch), count);
    }

    auto duck = duckGain;

    for (int i = 0; i < count; ++i)
    {
        const auto c = target < duck ? attackCoefficient : release;
        duck = target * (1.0f - c) + duck * c;

        for (int ch = 0; ch < numChannels; ++ch)
            block.getChannelPointer ((size_t) ch)[start + i] = highBand.getSample (ch, i) + duck * lowBand.getSample (ch, i);
    }

    duckGain = duck;
}
