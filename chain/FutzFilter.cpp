/*
 * Shapes the lo-fi band for the sample rate and runs it over blocks of up to two channels. Per
 * channel, one one-pole's residue gives the high-passed input, a second one-pole smooths that into
 * the band, and tanh of the driven band is cross-faded in by a mix gliding toward the target. The
 * filter states and the mix carry over from block to block.
 */
#include "chain/FutzFilter.h"

#include "chain/FastMath.h"
#include "chain/VectorLanes.h"

#include <algorithm>
#include <cmath>

void FutzFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    // A zero or negative rate falls back to 44100, so the exponentials below stay finite.
    const auto rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    constexpr auto twoPi = juce::MathConstants<double>::twoPi;

    // At 48000 Hz the 400 Hz edge gives 1 - exp(-2 pi x 400 / 48000) = 1 - exp(-0.0524), about
    // 0.051.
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
    // Any section other than loudParts or quietParts weighs 1; engaged, fxFutz 0.8, quietParts and
    // songEnergy 0.25 give 0.8 x 0.75 = 0.6.
    const auto weight = section == quietParts ? 1.0f - songEnergy
                      : section == loudParts  ? songEnergy
                                              : 1.0f;
    return (engaged ? fxFutz : 0.0f) * juce::jlimit (0.0f, 1.0f, weight);
}

namespace
{
// x := mix x 0.9 x tanh(drive x band) + (1 - mix) x x over a chunk.
QUENTA_VECTOR_KERNEL
void crossFade (float* x, const float* band, const float* mixes, float drive, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] = mixes[i] * 0.9f * quenta::fastmath::tanh (drive * band[i]) + (1.0f - mixes[i]) * x[i];
}
} // namespace

QUENTA_VECTOR_KERNEL
void FutzFilter::process (const juce::dsp::AudioBlock<float>& block, float target, bool megaphone) noexcept
{
    auto mix = futzMix.load (std::memory_order_relaxed);

    // When the mix has decayed to 0.0001 or less and the target is that low too, the block passes
    // unchanged and the filter states stay as they were.
    if (! (target > 0.0001f) && ! (mix > 0.0001f))
        return;

    const auto& band = megaphone ? megaphoneBand : telephone;
    const auto numChannels = std::min (2, (int) block.getNumChannels());
    const auto numSamples = (int) block.getNumSamples();
    const auto hp = band.highPassCoefficient, lp = band.lowPassCoefficient, drive = band.drive;

    // The mix glide and the two one-poles of each channel run sample by sample
    // in one loop; the band's tanh and the cross-fade then run over the chunk.
    constexpr int chunkSize = 256;
    alignas (16) float mixes[chunkSize];
    alignas (16) float bands[2][chunkSize];

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto n = std::min (chunkSize, numSamples - start);
        float* x[2] = { numChannels > 0 ? block.getChannelPointer (0) + start : nullptr,
                        numChannels > 1 ? block.getChannelPointer (1) + start : nullptr };

        if (numChannels == 2)
        {
            auto h0 = highStates[0], l0 = lowStates[0], h1 = highStates[1], l1 = lowStates[1];

            for (int i = 0; i < n; ++i)
            {
                // Each sample closes 0.15 % of the gap, so a 256-sample chunk leaves about
                // 0.9985^256, some 68 %, of it.
                mix += (target - mix) * 0.0015f;
                mixes[i] = mix;
                const auto a = x[0][i], b = x[1][i];
                // h follows the input with the low edge's increment, so a - h is the high-passed
                // input; l smooths that with the high edge's increment into the band.
                h0 += (a - h0) * hp;
                h1 += (b - h1) * hp;
                l0 += ((a - h0) - l0) * lp;
                l1 += ((b - h1) - l1) * lp;
                bands[0][i] = l0;
                bands[1][i] = l1;
            }

            highStates[0] = h0; lowStates[0] = l0;
            highStates[1] = h1; lowStates[1] = l1;
        }
        else
        {
            auto h0 = highStates[0], l0 = lowStates[0];

            for (int i = 0; i < n; ++i)
            {
                // The mix glides even with no channel, so its timing never depends on the channel
                // count.
                mix += (target - mix) * 0.0015f;
                mixes[i] = mix;

                if (numChannels > 0)
                {
                    const auto a = x[0][i];
                    h0 += (a - h0) * hp;
                    l0 += ((a - h0) - l0) * lp;
                    bands[0][i] = l0;
                }
            }

            highStates[0] = h0; lowStates[0] = l0;
        }

        for (int ch = 0; ch < numChannels; ++ch)
            crossFade (x[ch], bands[ch], mixes, drive, n);
    }

    // Stored once per block, so getMix reports the mix as of the last finished block.
    futzMix.store (mix, std::memory_order_relaxed);
}
