#pragma once

#include "chain/VectorLanes.h"

#include <cstddef>
#include <vector>

// One step of a second-order section in transposed direct form II: the
// output, and the two states moved on. Written once for plain doubles and
// vector lanes alike, so a lane does exactly the arithmetic of the scalar form.
// s1 adds its input term first, so the recursion through y is one multiply
// and one subtraction long.
template <typename T>
inline T sectionStep (T x, T& s1, T& s2, T b0, T b1, T b2, T a1, T a2) noexcept
{
    const T y = b0 * x + s1;
    s1 = (b1 * x + s2) - a1 * y;
    s2 = b2 * x - a2 * y;
    return y;
}

// A 4th-order Linkwitz-Riley filter: two cascaded 2nd-order Butterworth
// sections of one cutoff (bilinear, pre-warped), each in transposed direct
// form II in double precision. Its loop-carried path is one multiply-add per
// section, a third of a state-variable section's, and double precision keeps
// low corners exact. Low-pass plus high-pass of the same cutoff sums to an
// all-pass.
class LinkwitzRiley4
{
public:
    enum class Type { lowPass, highPass };

    // A section's b0, b1, b2, a1, a2 (a0 = 1).
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    // The Butterworth low-pass and high-pass sections of one cutoff (the
    // high-pass passes everything until a cutoff is set).
    struct Coefficients
    {
        Section low { 0.0, 0.0, 0.0, 0.0, 0.0 }, high;
    };

    // K := tan(pi f / sr), n := 1 / (1 + sqrt 2 K + K^2); low-pass b = (K^2,
    // 2K^2, K^2) n, high-pass b = (1, -2, 1) n, both a = (2 (K^2 - 1), 1 -
    // sqrt 2 K + K^2) n.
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
        const auto& c = type == Type::lowPass ? coefficients.low : coefficients.high;
        const auto first = sectionStep ((double) x, s.s1, s.s2, c.b0, c.b1, c.b2, c.a1, c.a2);
        return (float) sectionStep (first, s.s3, s.s4, c.b0, c.b1, c.b2, c.a1, c.a2);
    }

    // Runs `body (filter)` with one channel's states and the coefficients in
    // locals, where a per-sample loop keeps them in registers; `filter (x)`
    // is processSample on that channel.
    template <typename Body>
    void withChannel (int channel, Body&& body) noexcept
    {
        auto s = states[(std::size_t) channel];
        const auto c = type == Type::lowPass ? coefficients.low : coefficients.high;
        body ([&s, c] (float x) noexcept
        {
            const auto first = sectionStep ((double) x, s.s1, s.s2, c.b0, c.b1, c.b2, c.a1, c.a2);
            return (float) sectionStep (first, s.s3, s.s4, c.b0, c.b1, c.b2, c.a1, c.a2);
        });
        states[(std::size_t) channel] = s;
    }

    void process (int channel, float* samples, int numSamples) noexcept;

private:
    struct State
    {
        double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
    };

    Coefficients coefficients;
    Type type = Type::lowPass;
    std::vector<State> states;
};

// The low-pass and high-pass of one cutoff in a single pass; each output is
// what a LinkwitzRiley4 of that type gives.
class LinkwitzRiley4Crossover
{
public:
    void prepare (int numChannels);
    void reset() noexcept;

    void setCoefficients (const LinkwitzRiley4::Coefficients& c) noexcept { coefficients = c; }
    int getNumChannels() const noexcept { return (int) states.size(); }

    void process (int channel, const float* input, float* low, float* high, int numSamples) noexcept;

    // Channels 0 and 1 in one loop, as the four lanes of one vector per
    // section: low-pass and high-pass of channel 0, then of channel 1; the
    // second sections take the first sections' outputs lane for lane. Every
    // lane does the arithmetic of LinkwitzRiley4, so the outputs are the same.
    // Calls perSample (i, low0, high0, low1, high1) for each sample, which may
    // write the inputs' sample i.
    template <typename PerSample>
    void processPair (const float* input0, const float* input1, int numSamples, PerSample&& perSample) noexcept
    {
        using namespace quenta::lanes;
        auto& a = states[0];
        auto& b = states[1];
        const auto& lo = coefficients.low;
        const auto& hi = coefficients.high;
        const Double4 b0 { lo.b0, hi.b0, lo.b0, hi.b0 }, b1 { lo.b1, hi.b1, lo.b1, hi.b1 }, b2 { lo.b2, hi.b2, lo.b2, hi.b2 };
        const Double4 a1 { lo.a1, hi.a1, lo.a1, hi.a1 }, a2 { lo.a2, hi.a2, lo.a2, hi.a2 };

        Double4 s1 { a.low.s1, a.high.s1, b.low.s1, b.high.s1 }, s2 { a.low.s2, a.high.s2, b.low.s2, b.high.s2 };
        Double4 s3 { a.low.s3, a.high.s3, b.low.s3, b.high.s3 }, s4 { a.low.s4, a.high.s4, b.low.s4, b.high.s4 };

        for (int i = 0; i < numSamples; ++i)
        {
            const auto x0 = (double) input0[i], x1 = (double) input1[i];
            const Double4 x { x0, x0, x1, x1 };
            const auto first = sectionStep (x, s1, s2, b0, b1, b2, a1, a2);
            const auto y = sectionStep (first, s3, s4, b0, b1, b2, a1, a2);
            perSample (i, (float) y[0], (float) y[1], (float) y[2], (float) y[3]);
        }

        a.low = { s1[0], s2[0], s3[0], s4[0] };
        a.high = { s1[1], s2[1], s3[1], s4[1] };
        b.low = { s1[2], s2[2], s3[2], s4[2] };
        b.high = { s1[3], s2[3], s3[3], s4[3] };
    }

private:
    struct Cascade
    {
        double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
    };

    struct State
    {
        Cascade low, high;
    };

    LinkwitzRiley4::Coefficients coefficients;
    std::vector<State> states;
};
