#include "chain/DeEsser.h"

#include "chain/FastMath.h"
#include "chain/VectorLanes.h"

#include <algorithm>
#include <cmath>

void DeEsser::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    const auto numChannels = std::max (1, (int) spec.numChannels);

    risingCoefficient = (float) std::exp (-1.0 / (sampleRate * 0.001));
    fallingCoefficient = (float) std::exp (-1.0 / (sampleRate * 0.05));

    crossover.prepare (numChannels);
    applyFrequency (settings.take().frequencyHz);

    lowBand.setSize (numChannels, chunkSize);
    highBand.setSize (numChannels, chunkSize);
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
    requestedFrequency = hz;
    appliedFrequency = juce::jlimit (1000.0f, (float) (0.45 * sampleRate), hz);
    const auto c = LinkwitzRiley4::coefficientsFor (appliedFrequency, sampleRate);
    crossover.setCoefficients (c);
}

void DeEsser::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto& s = settings.take();

    if (! s.active)
        return;

    if (s.frequencyHz != requestedFrequency)
        applyFrequency (s.frequencyHz);

    threshold = s.thresholdDb;
    slope = 1.0f - 1.0f / std::max (1.0f, s.ratio);
    range = s.rangeDb;

    const auto numSamples = (int) block.getNumSamples();
    const auto numChannels = std::min ((int) block.getNumChannels(), lowBand.getNumChannels());

    for (int start = 0; start < numSamples; start += chunkSize)
        processChunk (block, numChannels, start, std::min (chunkSize, numSamples - start));
}

QUENTA_VECTOR_KERNEL
void DeEsser::processChunk (const juce::dsp::AudioBlock<float>& block, int numChannels, int start, int count) noexcept
{
    // The crossover and the envelope of the high band's peak run sample by
    // sample (channels 0 and 1 in one loop with the envelope); the gains and
    // the sum of the bands then run over the chunk.
    // env := peak + (env - peak) x (rise while the peak is above it, else
    // fall), taken as env x c + peak x (1 - c) (1 - c is exact for c >= 1/2):
    // both moves are made and one taken, in vector lanes, so the recursion is
    // one multiply-add and a blend.
    using namespace quenta::lanes;
    const auto rise = splat4 (risingCoefficient), fall = splat4 (fallingCoefficient);
    const auto riseRest = splat4 (1.0f - risingCoefficient), fallRest = splat4 (1.0f - fallingCoefficient);
    auto env = splat4 (envelope);
    auto follow = [&] (float peakValue)
    {
        const auto peak = splat4 (peakValue);
        env = select (peak > env, env * rise + opaque (peak * riseRest), env * fall + opaque (peak * fallRest));
        return env[0];
    };

    if (numChannels >= 2)
    {
        // Channels past the first two (rare) leave their peaks in the envelope slots first.
        const bool wide = numChannels > 2;

        for (int ch = 2; ch < numChannels; ++ch)
        {
            auto* high = highBand.getWritePointer (ch);
            crossover.process (ch, block.getChannelPointer ((size_t) ch) + start, lowBand.getWritePointer (ch), high, count);

            for (int i = 0; i < count; ++i)
                envelopes[i] = std::max (ch == 2 ? 0.0f : envelopes[i], std::abs (high[i]));
        }

        auto* envs = envelopes;
        auto* bands = pairBands;

        crossover.processPair (block.getChannelPointer (0) + start, block.getChannelPointer (1) + start, count,
                               [&] (int i, Float4 lowsAndHighs)
                               {
                                   store (bands[i], lowsAndHighs);
                                   const auto magnitudes = abs (lowsAndHighs);
                                   auto peak = std::max (magnitudes[2], magnitudes[3]);

                                   if (wide)
                                       peak = std::max (peak, envs[i]);

                                   envs[i] = follow (peak);
                               });
    }
    else if (numChannels == 1)
    {
        auto* high = highBand.getWritePointer (0);
        crossover.process (0, block.getChannelPointer (0) + start, lowBand.getWritePointer (0), high, count);

        for (int i = 0; i < count; ++i)
        {
            const auto peak = std::max (0.0f, std::abs (high[i]));
            envelopes[i] = follow (peak);
        }
    }

    envelope = env[0];
    applyGains (block, numChannels, start, count);
}

namespace
{
QUENTA_VECTOR_KERNEL
void reductionGains (const float* envelopes, float* gains, int count, float slope,
                     float thresholdLog2, float rangeLog2, float silenceLog2) noexcept
{
    namespace fm = quenta::fastmath;

    for (int i = 0; i < count; ++i)
    {
        const auto env = envelopes[i] > 1.0e-6f ? envelopes[i] : 1.0e-6f;
        const auto over = fm::log2 (env) - thresholdLog2;
        const auto reduction = std::min (slope * over, rangeLog2);
        const auto reduced = reduction >= silenceLog2 ? 0.0f : fm::exp2 (-reduction);
        gains[i] = over > 0.0f ? reduced : 1.0f;
    }
}
} // namespace

QUENTA_VECTOR_KERNEL
void DeEsser::applyGains (const juce::dsp::AudioBlock<float>& block, int numChannels, int start, int count) noexcept
{
    // In log2 units: over := log2(env) - log2(threshold amplitude) is the level
    // above the threshold (e > threshold is over > 0), and 10^(-min(slope x
    // (e - threshold), range) / 20) is 2^(-min(slope x over, range in log2
    // units)). The envelope's -120 dB floor is an amplitude floor of 1e-6; a
    // reduction of 100 dB or more silences the band.
    constexpr float log2Of10Over20 = 0.166096404744368f;
    const auto thresholdLog2 = threshold * log2Of10Over20;
    const auto rangeLog2 = range * log2Of10Over20;
    const auto silenceLog2 = 100.0f * log2Of10Over20;
    reductionGains (envelopes, gains, count, slope, thresholdLog2, rangeLog2, silenceLog2);

    // Channels 0 and 1 left their bands interleaved, four to a sample.
    int ch = 0;

    if (numChannels >= 2)
    {
        auto* out0 = block.getChannelPointer (0) + start;
        auto* out1 = block.getChannelPointer (1) + start;

        for (int i = 0; i < count; ++i)
        {
            out0[i] = pairBands[i][0] + gains[i] * pairBands[i][2];
            out1[i] = pairBands[i][1] + gains[i] * pairBands[i][3];
        }

        ch = 2;
    }

    for (; ch < numChannels; ++ch)
    {
        auto* out = block.getChannelPointer ((size_t) ch) + start;
        const auto* low = lowBand.getReadPointer (ch);
        const auto* high = highBand.getReadPointer (ch);

        for (int i = 0; i < count; ++i)
            out[i] = low[i] + gains[i] * high[i];
    }
}
