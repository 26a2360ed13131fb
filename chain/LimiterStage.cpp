#include "chain/LimiterStage.h"
#include "chain/FastMath.h"
#include "chain/VectorLanes.h"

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

namespace
{
// y := ring x gain; the ring takes the incoming sample; above the knee y is
// bent by tanh toward the ceiling (with a zero ceiling the range is 0 and
// tanh(inf) x 0 gives 0).
QUENTA_VECTOR_KERNEL
void delayAndShape (float* __restrict x, float* __restrict ring, const float* __restrict gains, int n, float knee, float kneeRange,
                    float ceil) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const auto y = ring[i] * gains[i];
        ring[i] = x[i];
        const auto magnitude = std::abs (y);
        const auto shaped = std::min (knee + quenta::fastmath::tanh ((magnitude - knee) / kneeRange) * kneeRange, ceil);
        x[i] = magnitude > knee ? std::copysign (shaped, y) : y;
    }
}
} // namespace

QUENTA_VECTOR_KERNEL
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

    // The gain's two glides are both worked out and the right one taken, in
    // vector lanes, so its recursion is one multiply-add and a blend.
    using namespace quenta::lanes;
    const auto att = splat4 (attack), rel = splat4 (release);
    const auto attackRest = splat4 (1.0f - attack), releaseRest = splat4 (1.0f - release);
    auto glidingGain = splat4 (gain);
    auto hold = peakHold;

    constexpr int chunkSize = 256;
    alignas (32) float gains[chunkSize];

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto n = std::min (chunkSize, numSamples - start);

        // The linked peak's hold and the gain, sample by sample.
        for (int i = 0; i < n; ++i)
        {
            auto peak = std::abs (channels[0][start + i]);
            if (numChannels > 1)
                peak = std::max (peak, std::abs (channels[1][start + i]));

            hold = std::max (peak, hold * peakDecay);
            const auto target = splat4 (hold > ceil ? ceil / hold : 1.0f);
            glidingGain = select (target < glidingGain, glidingGain * att + opaque (target * attackRest),
                                  glidingGain * rel + opaque (target * releaseRest));
            gains[i] = glidingGain[0];
        }

        // Each channel through its ring, in stretches where the ring does not wrap.
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto index = writeIndex;

            for (int done = 0; done < n;)
            {
                const auto stretch = std::min (n - done, lookAhead - index);
                delayAndShape (channels[ch] + start + done, ringOf[ch] + index, gains + done, stretch, knee, kneeRange, ceil);
                done += stretch;
                index += stretch;

                if (index == lookAhead)
                    index = 0;
            }
        }

        writeIndex = (writeIndex + n) % lookAhead;
    }

    gain = glidingGain[0];
    peakHold = hold;
}

void LimiterStage::processDelayOnly (const juce::dsp::AudioBlock<float>& block) noexcept
{
    gain = 1.0f;
    peakHold = 0.0f;
    if (! rings.empty())
        delayThroughRings (rings.data(), lookAhead, 2, writeIndex, block);
}
