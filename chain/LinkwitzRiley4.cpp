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

    const auto yH = (x - (r2 + g) * s.s1 - s.s2) * h;
    const auto yB = g * yH + s.s1;
    s.s1 = g * yH + yB;
    const auto yL = g * yB + s.s2;
    s.s2 = g * yB + yL;

    const auto yH2 = (yL - (r2 + g) * s.s3 - s.s4) * h;
    const auto yB2 = g * yH2 + s.s3;
    s.s3 = g * yH2 + yB2;
    const auto yL2 = g * yB2 + s.s4;
    s.s4 = g * yB2 + yL2;

    low = yL2;
    high = yL - r2 * yB + yH - yL2;
}

void LinkwitzRiley4::process (int channel, float* samples, int numSamples) noexcept
{
    // The per-sample form with the type test hoisted and the state in registers.
    auto& state = states[(size_t) channel];
    auto s = state;
    const auto g = coefficients.g, r2 = coefficients.r2, h = coefficients.h;
    const bool lowPass = type == Type::lowPass;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto yH = (samples[i] - (r2 + g) * s.s1 - s.s2) * h;
        const auto yB = g * yH + s.s1;
        s.s1 = g * yH + yB;
        const auto yL = g * yB + s.s2;
        s.s2 = g * yB + yL;

        const auto yH2 = ((lowPass ? yL : yH) - (r2 + g) * s.s3 - s.s4) * h;
        const auto yB2 = g * yH2 + s.s3;
        s.s3 = g * yH2 + yB2;
        const auto yL2 = g * yB2 + s.s4;
        s.s4 = g * yB2 + yL2;

        samples[i] = lowPass ? yL2 : yH2;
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
    const auto g = coefficients.g, r2 = coefficients.r2, h = coefficients.h;

    for (int i = 0; i < numSamples; ++i)
        step (s, input[i], g, r2, h, low[i], high[i]);

    state = s;
}
