#pragma once

#include "chain/VectorLanes.h"

#include <cstddef>
#include <vector>

// A second-order section's last two inputs and outputs.
template <typename T>
struct SectionHistory
{
    T x1 {}, x2 {}, y1 {}, y2 {};
};

// One step of a second-order section in direct form I. Written once for
// plain doubles and vector lanes alike, so a lane does exactly the arithmetic
// of the scalar form. The output's own feedback comes last, so the recursion
// through it is one multiply and one subtraction long (one multiply-add where
// the CPU fuses them).
template <typename T>
inline T sectionStep (T x, SectionHistory<T>& h, T b0, T b1, T b2, T a1, T a2) noexcept
{
    const T y = (((b0 * x + b1 * h.x1) + b2 * h.x2) - a2 * h.y2) - a1 * h.y1;
    h.x2 = h.x1;
    h.x1 = x;
    h.y2 = h.y1;
    h.y1 = y;
    return y;
}

// A 4th-order Linkwitz-Riley filter: two cascaded 2nd-order Butterworth
// sections of one cutoff (bilinear, pre-warped), each in direct form I in
// double precision. Its loop-carried path is one multiply-add per section,
// a fifth of a state-variable section's, and double precision keeps low
// corners exact. Low-pass plus high-pass of the same cutoff sums to an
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
        const auto first = sectionStep ((double) x, s.first, c.b0, c.b1, c.b2, c.a1, c.a2);
        return (float) sectionStep (first, s.second, c.b0, c.b1, c.b2, c.a1, c.a2);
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
            const auto first = sectionStep ((double) x, s.first, c.b0, c.b1, c.b2, c.a1, c.a2);
            return (float) sectionStep (first, s.second, c.b0, c.b1, c.b2, c.a1, c.a2);
        });
        states[(std::size_t) channel] = s;
    }

    void process (int channel, float* samples, int numSamples) noexcept;

private:
    struct State
    {
        SectionHistory<double> first, second;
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
    // section: low-pass of channels 0 and 1, then high-pass of channels 0 and
    // 1; the second sections take the first sections' outputs lane for lane.
    // Every lane does the arithmetic of LinkwitzRiley4, so the outputs are the
    // same. Calls perSample (i, bands) for each sample with the four outputs
    // (low 0, low 1, high 0, high 1) as floats; it may write the inputs'
    // sample i.
    template <typename PerSample>
    void processPair (const float* input0, const float* input1, int numSamples, PerSample&& perSample) noexcept
    {
        using namespace quenta::lanes;
        auto& a = states[0];
        auto& b = states[1];
        const auto& lo = coefficients.low;
        const auto& hi = coefficients.high;
        const Double4 b0 { lo.b0, lo.b0, hi.b0, hi.b0 }, b1 { lo.b1, lo.b1, hi.b1, hi.b1 }, b2 { lo.b2, lo.b2, hi.b2, hi.b2 };
        const Double4 a1 { lo.a1, lo.a1, hi.a1, hi.a1 }, a2 { lo.a2, lo.a2, hi.a2, hi.a2 };

        auto gather = [&] (auto member)
        {
            SectionHistory<Double4> h;
            h.x1 = Double4 { (a.low.*member).x1, (b.low.*member).x1, (a.high.*member).x1, (b.high.*member).x1 };
            h.x2 = Double4 { (a.low.*member).x2, (b.low.*member).x2, (a.high.*member).x2, (b.high.*member).x2 };
            h.y1 = Double4 { (a.low.*member).y1, (b.low.*member).y1, (a.high.*member).y1, (b.high.*member).y1 };
            h.y2 = Double4 { (a.low.*member).y2, (b.low.*member).y2, (a.high.*member).y2, (b.high.*member).y2 };
            return h;
        };

        auto scatter = [&] (const SectionHistory<Double4>& h, auto member)
        {
            (a.low.*member) = { h.x1[0], h.x2[0], h.y1[0], h.y2[0] };
            (b.low.*member) = { h.x1[1], h.x2[1], h.y1[1], h.y2[1] };
            (a.high.*member) = { h.x1[2], h.x2[2], h.y1[2], h.y2[2] };
            (b.high.*member) = { h.x1[3], h.x2[3], h.y1[3], h.y2[3] };
        };

        auto first = gather (&Cascade::first);
        auto second = gather (&Cascade::second);

        for (int i = 0; i < numSamples; ++i)
        {
            const Float4 in { input0[i], input1[i], input0[i], input1[i] };
            const auto y = sectionStep (sectionStep (toDouble4 (in), first, b0, b1, b2, a1, a2), second, b0, b1, b2, a1, a2);
            perSample (i, toFloat4 (y));
        }

        scatter (first, &Cascade::first);
        scatter (second, &Cascade::second);
    }

private:
    struct Cascade
    {
        SectionHistory<double> first, second;
    };

    struct State
    {
        Cascade low, high;
    };

    LinkwitzRiley4::Coefficients coefficients;
    std::vector<State> states;
};
