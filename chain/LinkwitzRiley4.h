#pragma once

#include "chain/VectorLanes.h"

#include <cstddef>
#include <vector>

// A 4th-order Linkwitz-Riley filter in the topology-preserving state-variable
// form: two cascaded 2nd-order Butterworth sections sharing one coefficient
// set. Low-pass plus high-pass of the same cutoff sums to an all-pass.
class LinkwitzRiley4
{
public:
    enum class Type { lowPass, highPass };

    struct Coefficients
    {
        float g = 0.0f, r2 = 1.41421356f, h = 1.0f;
    };

    // g := tan(pi f / sr), k := sqrt 2, h := 1 / (1 + g k + g^2).
    static Coefficients coefficientsFor (double cutoffHz, double sampleRate) noexcept;

    // Sizes the per-channel states (call off the render thread) and clears them.
    void prepare (int numChannels);
    void reset() noexcept;

    void setType (Type newType) noexcept { type = newType; }
    void setCoefficients (const Coefficients& c) noexcept { coefficients = c; }
    const Coefficients& getCoefficients() const noexcept { return coefficients; }
    int getNumChannels() const noexcept { return (int) states.size(); }

    float processSample (int channel, float x) noexcept
    {
        auto& s = states[(std::size_t) channel];
        const auto g = coefficients.g, r2 = coefficients.r2, h = coefficients.h;

        const auto yH = (x - (r2 + g) * s.s1 - s.s2) * h;
        const auto yB = g * yH + s.s1;
        s.s1 = g * yH + yB;
        const auto yL = g * yB + s.s2;
        s.s2 = g * yB + yL;

        const auto yH2 = ((type == Type::lowPass ? yL : yH) - (r2 + g) * s.s3 - s.s4) * h;
        const auto yB2 = g * yH2 + s.s3;
        s.s3 = g * yH2 + yB2;
        const auto yL2 = g * yB2 + s.s4;
        s.s4 = g * yB2 + yL2;

        return type == Type::lowPass ? yL2 : yH2;
    }

    // Both bands of one input at once (low-pass output and its complement).
    void processSplit (int channel, float x, float& low, float& high) noexcept;

    void process (int channel, float* samples, int numSamples) noexcept;

private:
    struct State
    {
        float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;
    };

    Coefficients coefficients;
    Type type = Type::lowPass;
    std::vector<State> states;
};

// The low-pass and high-pass of one cutoff in a single pass. Both share the
// first section's state (it is the same arithmetic on the same input), so the
// outputs equal those of a separate low-pass and high-pass filter.
class LinkwitzRiley4Crossover
{
public:
    void prepare (int numChannels);
    void reset() noexcept;

    void setCoefficients (const LinkwitzRiley4::Coefficients& c) noexcept { coefficients = c; }
    int getNumChannels() const noexcept { return (int) states.size(); }

    void process (int channel, const float* input, float* low, float* high, int numSamples) noexcept;

    // Channels 0 and 1 in one loop, as vector lanes: the two channels' first
    // sections side by side, then their four second sections (low-pass and
    // high-pass of each channel) side by side. Every lane does the arithmetic
    // of `process`, so the outputs are the same. Calls perSample (i, low0,
    // high0, low1, high1) for each sample, which may write the inputs' sample i.
    template <typename PerSample>
    void processPair (const float* input0, const float* input1, int numSamples, PerSample&& perSample) noexcept
    {
        using namespace quenta::lanes;
        auto& a = states[0];
        auto& b = states[1];
        const auto g = splat4 (coefficients.g), k = splat4 (coefficients.r2 + coefficients.g), h = splat4 (coefficients.h);

        // Lanes of the first sections: channel 0, channel 1 (two unused).
        Float4 s1 { a.s1, b.s1, 0.0f, 0.0f }, s2 { a.s2, b.s2, 0.0f, 0.0f };
        // Lanes of the second sections: low 0, low 1, high 0, high 1.
        Float4 t1 { a.low1, b.low1, a.high1, b.high1 }, t2 { a.low2, b.low2, a.high2, b.high2 };

        for (int i = 0; i < numSamples; ++i)
        {
            const Float4 x { input0[i], input1[i], 0.0f, 0.0f };
            const auto yH = (x - k * s1 - s2) * h;
            const auto yB = g * yH + s1;
            s1 = g * yH + yB;
            const auto yL = g * yB + s2;
            s2 = g * yB + yL;

            const Float4 u { yL[0], yL[1], yH[0], yH[1] };
            const auto zH = (u - k * t1 - t2) * h;
            const auto zB = g * zH + t1;
            t1 = g * zH + zB;
            const auto zL = g * zB + t2;
            t2 = g * zB + zL;

            perSample (i, zL[0], zH[2], zL[1], zH[3]);
        }

        a.s1 = s1[0]; b.s1 = s1[1];
        a.s2 = s2[0]; b.s2 = s2[1];
        a.low1 = t1[0]; b.low1 = t1[1]; a.high1 = t1[2]; b.high1 = t1[3];
        a.low2 = t2[0]; b.low2 = t2[1]; a.high2 = t2[2]; b.high2 = t2[3];
    }

private:
    struct State
    {
        float s1 = 0.0f, s2 = 0.0f;         // shared first section
        float low1 = 0.0f, low2 = 0.0f;     // low-pass second section
        float high1 = 0.0f, high2 = 0.0f;   // high-pass second section
    };

    static void step (State& s, float x, float g, float r2, float h, float& low, float& high) noexcept
    {
        const auto yH = (x - (r2 + g) * s.s1 - s.s2) * h;
        const auto yB = g * yH + s.s1;
        s.s1 = g * yH + yB;
        const auto yL = g * yB + s.s2;
        s.s2 = g * yB + yL;

        const auto lowH = (yL - (r2 + g) * s.low1 - s.low2) * h;
        const auto lowB = g * lowH + s.low1;
        s.low1 = g * lowH + lowB;
        const auto lowL = g * lowB + s.low2;
        s.low2 = g * lowB + lowL;

        const auto highH = (yH - (r2 + g) * s.high1 - s.high2) * h;
        const auto highB = g * highH + s.high1;
        s.high1 = g * highH + highB;
        const auto highL = g * highB + s.high2;
        s.high2 = g * highB + highL;

        low = lowL;
        high = highH;
    }

    LinkwitzRiley4::Coefficients coefficients;
    std::vector<State> states;
};
