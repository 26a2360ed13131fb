#pragma once

#include <algorithm>
#include <cmath>

// Plain second-order filter coefficients, already divided by a0. Copying them
// never allocates, which is what lets a new set cross to the render thread.
struct BiquadCoefficients
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;

    static BiquadCoefficients normalised (double b0, double b1, double b2,
                                          double a0, double a1, double a2) noexcept
    {
        const auto inv = 1.0 / a0;
        return { (float) (b0 * inv), (float) (b1 * inv), (float) (b2 * inv),
                 (float) (a1 * inv), (float) (a2 * inv) };
    }

    // High shelf with slope 1 (Q 0.7071). A gain of -100 dB or less counts as
    // silence, floored at 1e-15 so the square roots stay finite.
    static BiquadCoefficients highShelf (double sampleRate, double frequencyHz, double gainDb) noexcept
    {
        return shelf (sampleRate, frequencyHz, gainDb, 1.0);
    }

    // Low shelf with the same slope.
    static BiquadCoefficients lowShelf (double sampleRate, double frequencyHz, double gainDb) noexcept
    {
        return shelf (sampleRate, frequencyHz, gainDb, -1.0);
    }

    // Bell (peaking) filter; the same silence rule for the gain.
    static BiquadCoefficients bell (double sampleRate, double frequencyHz, double gainDb, double q) noexcept
    {
        const auto A = amplitude (gainDb);
        const auto omega = 2.0 * 3.14159265358979323846 * frequencyHz / sampleRate;
        const auto alpha = std::sin (omega) / (2.0 * q);
        const auto cosOmega = std::cos (omega);
        return normalised (1.0 + alpha * A, -2.0 * cosOmega, 1.0 - alpha * A,
                           1.0 + alpha / A, -2.0 * cosOmega, 1.0 - alpha / A);
    }

private:
    // Amplitude A of the cookbook formulas: -100 dB or less counts as silence,
    // floored at 1e-15 so the square roots stay finite.
    static double amplitude (double gainDb) noexcept
    {
        const auto linear = gainDb <= -100.0 ? 0.0 : std::pow (10.0, gainDb / 20.0);
        return std::sqrt (std::max (1.0e-15, linear));
    }

    // The cookbook's two shelves differ only in the sign of their cosine
    // terms: `side` is +1 for the high shelf and -1 for the low one.
    static BiquadCoefficients shelf (double sampleRate, double frequencyHz, double gainDb, double side) noexcept
    {
        const auto A = amplitude (gainDb);
        const auto omega = 2.0 * 3.14159265358979323846 * frequencyHz / sampleRate;
        const auto c = side * std::cos (omega);
        const auto beta = std::sin (omega) * std::sqrt (A) / 0.7071;

        return normalised (A * ((A + 1.0) + (A - 1.0) * c + beta),
                           -2.0 * side * A * ((A - 1.0) + (A + 1.0) * c),
                           A * ((A + 1.0) + (A - 1.0) * c - beta),
                           (A + 1.0) - (A - 1.0) * c + beta,
                           2.0 * side * ((A - 1.0) - (A + 1.0) * c),
                           (A + 1.0) - (A - 1.0) * c - beta);
    }
};

// State of one biquad on one channel, run in transposed direct form II. s1
// adds its input term first, so the recursion through y is one multiply and
// one subtraction long.
struct BiquadState
{
    float s1 = 0.0f, s2 = 0.0f;

    void reset() noexcept { s1 = s2 = 0.0f; }

    float process (const BiquadCoefficients& c, float x) noexcept
    {
        const auto y = c.b0 * x + s1;
        s1 = (c.b1 * x + s2) - c.a1 * y;
        s2 = c.b2 * x - c.a2 * y;
        return y;
    }

    void process (const BiquadCoefficients& c, float* samples, int numSamples) noexcept
    {
        auto z1 = s1, z2 = s2;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = samples[i];
            const auto y = c.b0 * x + z1;
            z1 = (c.b1 * x + z2) - c.a1 * y;
            z2 = c.b2 * x - c.a2 * y;
            samples[i] = y;
        }

        s1 = z1;
        s2 = z2;
    }

    // Two channels through one filter, their recursions side by side so each
    // overlaps the other's wait; each does the arithmetic of `process`.
    static void processPair (const BiquadCoefficients& c, BiquadState& leftState, BiquadState& rightState,
                             float* left, float* right, int numSamples) noexcept
    {
        const auto b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
        auto l1 = leftState.s1, l2 = leftState.s2, r1 = rightState.s1, r2 = rightState.s2;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto xl = left[i], xr = right[i];
            const auto yl = b0 * xl + l1;
            const auto yr = b0 * xr + r1;
            l1 = (b1 * xl + l2) - a1 * yl;
            r1 = (b1 * xr + r2) - a1 * yr;
            l2 = b2 * xl - a2 * yl;
            r2 = b2 * xr - a2 * yr;
            left[i] = yl;
            right[i] = yr;
        }

        leftState = { l1, l2 };
        rightState = { r1, r2 };
    }
};
