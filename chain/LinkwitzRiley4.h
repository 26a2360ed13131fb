#pragma once

#include "chain/VectorLanes.h"

#include <cstddef>
#include <vector>

// One 2nd-order Butterworth section of the state-variable form: advances its
// two states and gives the high-pass, band-pass and low-pass outputs. `k` is
// r2 + g. Written once for plain floats and vector lanes alike.
template <typename T>
struct SvfOutputs
{
    T high, band, low;
};

template <typename T>
inline SvfOutputs<T> svfSection (T x, T& s1, T& s2, T g, T k, T h) noexcept
{
    const T yH = (x - k * s1 - s2) * h;
    const T yB = g * yH + s1;
    s1 = g * yH + yB;
    const T yL = g * yB + s2;
    s2 = g * yB + yL;
    return { yH, yB, yL };
}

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
        const auto g = coefficients.g, k = coefficients.r2 + coefficients.g, h = coefficients.h;
        const auto first = svfSection (x, s.s1, s.s2, g, k, h);
        const auto second = svfSection (type == Type::lowPass ? first.low : first.high, s.s3, s.s4, g, k, h);
        return type == Type::lowPass ? second.low : second.high;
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
            const auto y = svfSection (x, s1, s2, g, k, h);
            const Float4 u { y.low[0], y.low[1], y.high[0], y.high[1] };
            const auto z = svfSection (u, t1, t2, g, k, h);
            perSample (i, z.low[0], z.high[2], z.low[1], z.high[3]);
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

    static void step (State& s, float x, float g, float k, float h, float& low, float& high) noexcept
    {
        const auto first = svfSection (x, s.s1, s.s2, g, k, h);
        low = svfSection (first.low, s.low1, s.low2, g, k, h).low;
        high = svfSection (first.high, s.high1, s.high2, g, k, h).high;
    }

    LinkwitzRiley4::Coefficients coefficients;
    std::vector<State> states;
};
