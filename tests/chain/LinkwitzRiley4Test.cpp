// The crossover filter against its analytic response: each output's level at
// the corner and an octave pair either side of it, at low and high corners
// and several rates, and the two outputs summing to an all-pass.
#include "chain/LinkwitzRiley4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Amplitude and phase of the steady sine at `hz` in y, by correlation over
// whole periods at its end.
std::complex<double> toneOf (const std::vector<float>& y, double hz, double rate)
{
    const auto period = rate / hz;
    const auto length = (int) (std::floor (0.25 * (double) y.size() / period) * period);
    std::complex<double> sum;
    for (int i = (int) y.size() - length; i < (int) y.size(); ++i)
        sum += (double) y[(size_t) i] * std::polar (1.0, -2.0 * pi * hz * i / rate);
    return 2.0 * sum / (double) length;
}

struct Response
{
    std::complex<double> low, high;
};

Response measure (double cornerHz, double hz, double rate)
{
    LinkwitzRiley4Crossover crossover;
    crossover.prepare (1);
    crossover.setCoefficients (LinkwitzRiley4::coefficientsFor (cornerHz, rate));

    // Long enough for a 30 Hz corner to settle.
    std::vector<float> x ((size_t) (2.0 * rate)), low (x.size()), high (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float) std::sin (2.0 * pi * hz * (double) i / rate);
    crossover.process (0, x.data(), low.data(), high.data(), (int) x.size());

    const auto in = toneOf (x, hz, rate);
    return { toneOf (low, hz, rate) / in, toneOf (high, hz, rate) / in };
}
} // namespace

TEST (LinkwitzRiley4, OutputsFollowTheAnalyticResponseAndSumToAnAllPass)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const double corner : { 30.0, 120.0, 1000.0, 7000.0 })
            for (const double ratio : { 0.25, 1.0, 4.0 })
            {
                const auto hz = corner * ratio;
                const auto r = measure (corner, hz, rate);

                // Bilinear, pre-warped: |low| = 1 / (1 + w^4), |high| = w^4 / (1 + w^4).
                const auto w = std::pow (std::tan (pi * hz / rate) / std::tan (pi * corner / rate), 4.0);
                EXPECT_NEAR (std::abs (r.low), 1.0 / (1.0 + w), 1.0e-4) << corner << " Hz at " << rate << ", tone " << hz;
                EXPECT_NEAR (std::abs (r.high), w / (1.0 + w), 1.0e-4) << corner << " Hz at " << rate << ", tone " << hz;
                EXPECT_NEAR (std::abs (r.low + r.high), 1.0, 1.0e-4) << corner << " Hz at " << rate << ", tone " << hz;
            }
}
