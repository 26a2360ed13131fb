#include "chain/KickDucker.h"
#include "chain/VectorLanes.h"

#include "chain/FastMath.h"

#include <algorithm>
#include <cmath>

void KickDucker::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    const auto numChannels = std::max (1, (int) spec.numChannels);

    attackCoefficient = (float) std::exp (-1.0 / (sampleRate * 0.005));

    crossover.prepare (numChannels);
    applyCrossover (settings.take().crossoverHz);

    lowBand.setSize (numChannels, chunkSize);
    highBand.setSize (numChannels, chunkSize);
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
    const auto& s = settings.take();

    if (! s.enabled)
        return;

    if (std::abs (s.crossoverHz - appliedCrossover) > 0.5f)
        applyCrossover (s.crossoverHz);

    const auto k = juce::jlimit (0.0f, 1.0f, kickPeak / 0.15f);
    const auto target = 1.0f - k * s.depth;
    const auto release = s.releaseCoefficient;

    const auto numSamples = (int) block.getNumSamples();
    const auto numChannels = std::min ((int) block.getNumChannels(), lowBand.getNumChannels());

    for (int start = 0; start < numSamples; start += chunkSize)
        processChunk (block, numChannels, start, std::min (chunkSize, numSamples - start), target, release);
}

QUENTA_VECTOR_KERNEL
void KickDucker::processChunk (const juce::dsp::AudioBlock<float>& block, int numChannels, int start, int count, float target, float release) noexcept
{
    // Channels 0 and 1 split, duck and sum in one loop with the duck's glide
    // (their recursions overlap); the glide's gains serve channels past them.
    const auto attack = attackCoefficient;
    auto* gains = duckGains;

    // Both glides are worked out and the right one taken, so the loop has no
    // branch; the values sit in vector lanes so the compare and the select
    // stay in vector registers.
    using namespace quenta::lanes;
    const auto t = splat4 (target), att = splat4 (attack), rel = splat4 (release);
    const auto attackRest = splat4 (1.0f - attack), releaseRest = splat4 (1.0f - release);
    auto glidingDuck = splat4 (duckGain);

    auto glide = [&] (int i)
    {
        const auto down = t * attackRest + glidingDuck * att;
        const auto up = t * releaseRest + glidingDuck * rel;
        glidingDuck = select (t < glidingDuck, down, up);
        gains[i] = glidingDuck[0];
        return glidingDuck[0];
    };

    // The target holds for the block, so a glide that one step leaves where it
    // is stays there: then the lows take one gain and the loop carries only
    // the crossover.
    const auto settled = select (t < glidingDuck, t * attackRest + glidingDuck * att, t * releaseRest + glidingDuck * rel)[0]
                         == glidingDuck[0];

    if (numChannels >= 2 && settled)
    {
        auto* x0 = block.getChannelPointer (0) + start;
        auto* x1 = block.getChannelPointer (1) + start;
        const auto d = glidingDuck[0];
        std::fill (gains, gains + count, d);

        crossover.processPair (x0, x1, count, [&] (int i, Float4 lowsAndHighs)
                               {
                                   x0[i] = lowsAndHighs[2] + d * lowsAndHighs[0];
                                   x1[i] = lowsAndHighs[3] + d * lowsAndHighs[1];
                               });
    }
    else if (numChannels >= 2)
    {
        auto* x0 = block.getChannelPointer (0) + start;
        auto* x1 = block.getChannelPointer (1) + start;

        crossover.processPair (x0, x1, count, [&] (int i, Float4 lowsAndHighs)
                               {
                                   const auto d = glide (i);
                                   x0[i] = lowsAndHighs[2] + d * lowsAndHighs[0];
                                   x1[i] = lowsAndHighs[3] + d * lowsAndHighs[1];
                               });
    }
    else if (numChannels == 1)
    {
        auto* x = block.getChannelPointer (0) + start;
        auto* low = lowBand.getWritePointer (0);
        auto* high = highBand.getWritePointer (0);
        crossover.process (0, x, low, high, count);

        for (int i = 0; i < count; ++i)
            x[i] = high[i] + glide (i) * low[i];
    }

    for (int ch = 2; ch < numChannels; ++ch)
    {
        auto* x = block.getChannelPointer ((size_t) ch) + start;
        auto* low = lowBand.getWritePointer (ch);
        auto* high = highBand.getWritePointer (ch);
        crossover.process (ch, x, low, high, count);

        for (int i = 0; i < count; ++i)
            x[i] = high[i] + gains[i] * low[i];
    }

    duckGain = glidingDuck[0];
}
