#include "rules/BandAnalysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace
{
constexpr double pi = 3.14159265358979323846;

bool isPowerOfTwo (std::size_t n)
{
    return n != 0 && (n & (n - 1)) == 0;
}

int largestPowerOfTwoNotAbove (int n)
{
    int power = 1;
    while (power <= n / 2)
        power *= 2;
    return power;
}

BandAnalysis zeroResult()
{
    BandAnalysis result;
    for (const auto& band : kSpectrumBands)
        result.bands[band.name] = 0.0;
    return result;
}

double binPower (const std::complex<double>& bin)
{
    const auto re = bin.real();
    const auto im = bin.imag();
    if (std::isinf (re) || std::isinf (im))
        return std::numeric_limits<double>::infinity();
    return re * re + im * im;
}
} // namespace

double roundHalfEvenToDecimals (double value, int decimals)
{
    if (! std::isfinite (value))
        return value;

    // nearbyint in the default rounding mode sends halves to the even neighbour.
    const auto scale = std::pow (10.0, decimals);
    return std::nearbyint (value * scale) / scale;
}

void fftInPlace (std::vector<std::complex<double>>& values)
{
    const auto n = values.size();
    if (n < 2 || ! isPowerOfTwo (n))
        return;

    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j |= bit;

        if (i < j)
            std::swap (values[i], values[j]);
    }

    for (std::size_t length = 2; length <= n; length <<= 1)
    {
        const auto angle = 2.0 * pi / (double) length;
        const std::complex<double> step (std::cos (angle), -std::sin (angle));
        const auto half = length / 2;

        for (std::size_t start = 0; start < n; start += length)
        {
            std::complex<double> w (1.0, 0.0);
            for (std::size_t k = 0; k < half; ++k)
            {
                const auto u = values[start + k];
                const auto v = values[start + k + half] * w;
                values[start + k] = u + v;
                values[start + k + half] = u - v;
                w *= step;
            }
        }
    }
}

BandAnalysis computeBandEnergies (const float* samples, int numSamples, int fftSize, double sampleRate)
{
    auto result = zeroResult();
    if (samples == nullptr || numSamples <= 0 || ! (sampleRate > 0.0) || fftSize <= 1)
        return result;

    const auto n = largestPowerOfTwoNotAbove (std::min (fftSize, numSamples));
    if (n <= 1)
        return result;

    // The newest samples are at the end of the block.
    const auto* newest = samples + (numSamples - n);
    std::vector<std::complex<double>> spectrum ((std::size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const auto window = 0.5 - 0.5 * std::cos (2.0 * pi * (double) i / (double) (n - 1));
        spectrum[(std::size_t) i] = { (double) newest[i] * window, 0.0 };
    }

    fftInPlace (spectrum);

    const auto numBins = n / 2 + 1;
    std::vector<double> power ((std::size_t) numBins);
    double total = 0.0;
    for (int k = 0; k < numBins; ++k)
    {
        power[(std::size_t) k] = binPower (spectrum[(std::size_t) k]);
        total += power[(std::size_t) k];
    }

    if (total <= 0.0)
        return result;

    const auto binHz = [&] (int k) { return (double) k * sampleRate / (double) n; };

    for (const auto& band : kSpectrumBands)
    {
        double sum = 0.0;
        for (int k = 0; k < numBins; ++k)
        {
            const auto f = binHz (k);
            if (f >= band.fromHz && f < band.toHz)
                sum += power[(std::size_t) k];
        }
        result.bands[band.name] = roundHalfEvenToDecimals (sum / total, 4);
    }

    // A roll-off of 0 Hz means "not found yet", so a match at the DC bin is
    // replaced by the next bin.
    double running = 0.0;
    double rolloff = 0.0;
    double weighted = 0.0;
    for (int k = 0; k < numBins; ++k)
    {
        const auto f = binHz (k);
        running += power[(std::size_t) k];
        if (rolloff == 0.0 && running >= 0.85 * total)
            rolloff = f;
        weighted += f * power[(std::size_t) k];
    }

    result.rolloffHz = roundHalfEvenToDecimals (rolloff, 1);
    result.centroidHz = roundHalfEvenToDecimals (weighted / total, 1);
    return result;
}
