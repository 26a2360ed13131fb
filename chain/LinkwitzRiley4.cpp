/*
 * Builds the bilinear Butterworth coefficients for one cutoff and runs them through per-channel
 * cascades of two second-order sections. The single-type filter works in place on one channel
 * through withChannel, so its history sits in locals for the loop. The crossover feeds one input
 * through a low and a high cascade into two outputs. prepare must come before any process call, as
 * a channel is used as a plain index into the states.
 */
#include "chain/LinkwitzRiley4.h"

#include <cmath>

LinkwitzRiley4::Coefficients LinkwitzRiley4::coefficientsFor (double cutoffHz, double sampleRate) noexcept
{
    // At a cutoff of a quarter of the rate, k = tan(pi/4) = 1, so n = 1 / (2 + sqrt 2) ≈ 0.293, a1
    // = 0, a2 = (2 - sqrt 2) n ≈ 0.172 and lowGain ≈ 0.293.
    const auto k = std::tan (3.14159265358979323846 * cutoffHz / sampleRate);
    const auto root2 = std::sqrt (2.0);
    const auto n = 1.0 / (1.0 + root2 * k + k * k);
    const auto a1 = 2.0 * (k * k - 1.0) * n;
    const auto a2 = (1.0 - root2 * k + k * k) * n;
    const auto lowGain = k * k * n;
    // Both sections share a1 and a2. The low-pass b sums to 4 k² n, the same as 1 + a1 + a2, so
    // its gain at DC is exactly 1.
    return { { lowGain, 2.0 * lowGain, lowGain, a1, a2 }, { n, -2.0 * n, n, a1, a2 } };
}

void LinkwitzRiley4::prepare (int numChannels)
{
    // A count of zero or less still gets one state, so channel 0 is always valid after prepare.
    states.assign ((size_t) (numChannels > 0 ? numChannels : 1), State {});
}

void LinkwitzRiley4::reset() noexcept
{
    for (auto& s : states)
        s = State {};
}

void LinkwitzRiley4::process (int channel, float* samples, int numSamples) noexcept
{
    withChannel (channel, [&] (auto&& filter)
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = filter (samples[i]);
    });
}

void LinkwitzRiley4Crossover::prepare (int numChannels)
{
    states.assign ((size_t) (numChannels > 0 ? numChannels : 1), State {});
}

void LinkwitzRiley4Crossover::reset() noexcept
{
    for (auto& s : states)
        s = State {};
}

void LinkwitzRiley4Crossover::process (int channel, const float* input, float* low, float* high, int numSamples) noexcept
{
    auto& state = states[(size_t) channel];
    // Copies of the histories, written back at the end; without the write-back the next block
    // would restart from the old state.
    auto lo = state.low, hi = state.high;
    const auto& l = coefficients.low;
    const auto& h = coefficients.high;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = (double) input[i];
        low[i] = (float) sectionStep (sectionStep (x, lo.first, l.b0, l.b1, l.b2, l.a1, l.a2), lo.second, l.b0, l.b1, l.b2, l.a1, l.a2);
        high[i] = (float) sectionStep (sectionStep (x, hi.first, h.b0, h.b1, h.b2, h.a1, h.a2), hi.second, h.b0, h.b1, h.b2, h.a1, h.a2);
    }

    state.low = lo;
    state.high = hi;
}
