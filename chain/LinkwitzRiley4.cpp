#include "chain/LinkwitzRiley4.h"

#include <cmath>

LinkwitzRiley4::Coefficients LinkwitzRiley4::coefficientsFor (double cutoffHz, double sampleRate) noexcept
{
    const auto g = std::tan (3.14159265358979323846 * cutoffHz / sampleRate);
    const auto k = std::sqrt (2.0);
    return { (float) g, (float) k, (float) (1.0 / (1.0 + g * k + g * g)) };
}

void LinkwitzRiley4::prepare (int numChannels)
{
    states.assign ((size_t) (numChannels > 0 ? numChannels : 1), State {});
}

void LinkwitzRiley4::reset() noexcept
{
    for (auto& s : states)
        s = State {};
}

void LinkwitzRiley4::processSplit (int channel, float x, float& low, float& high) noexcept
{
    auto& s = states[(size_t) channel];
    const auto g = coefficients.g, r2 = coefficients.r2, h = coefficients.h;

    const auto first = svfSection (x, s.s1, s.s2, g, r2 + g, h);
    low = svfSection (first.low, s.s3, s.s4, g, r2 + g, h).low;
    high = first.low - r2 * first.band + first.high - low;
}

void LinkwitzRiley4::process (int channel, float* samples, int numSamples) noexcept
{
    // The per-sample form with the type test hoisted and the state in registers.
    auto& state = states[(size_t) channel];
    auto s = state;
    const auto g = coefficients.g, k = coefficients.r2 + coefficients.g, h = coefficients.h;
    const bool lowPass = type == Type::lowPass;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto first = svfSection (samples[i], s.s1, s.s2, g, k, h);
        const auto second = svfSection (lowPass ? first.low : first.high, s.s3, s.s4, g, k, h);
        samples[i] = lowPass ? second.low : second.high;
    }

    state = s;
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
    auto s = state;
    const auto g = coefficients.g, k = coefficients.r2 + coefficients.g, h = coefficients.h;

    for (int i = 0; i < numSamples; ++i)
        step (s, input[i], g, k, h, low[i], high[i]);

    state = s;
}
