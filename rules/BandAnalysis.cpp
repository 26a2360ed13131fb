#include "rules/BandAnalysis.h"

#include "chain/RealFft.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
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

double binPower (double re, double im)
{
    if (std::isinf (re) || std::isinf (im))
        return std::numeric_limits<double>::infinity();
    return re * re + im * im;
}

// The real forward transform of one size with its symmetric Hann window, made
// on first use and kept: the tick analyses 4096 samples twice a second on
// every instance, and the window's cosines and the transform's plan would cost
// more than the transform itself. The tick and a reference analysis may use
// one plan at once, so a transform holds the plan's lock.
struct SpectrumPlan
{
    explicit SpectrumPlan (int order) : fft (order), window ((size_t) 1 << order)
    {
        const auto n = (int) window.size();
        for (int i = 0; i < n; ++i)
            window[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * pi * (double) i / (double) (n - 1));
    }

    RealFft fft;
    std::vector<double> window;
    std::mutex lock;
};

SpectrumPlan& spectrumPlan (int order)
{
    static std::mutex mutex;
    static std::array<std::unique_ptr<SpectrumPlan>, 31> plans;

    std::lock_guard<std::mutex> lock (mutex);
    auto& plan = plans[(size_t) order];
    if (plan == nullptr)
        plan = std::make_unique<SpectrumPlan> (order);
    return *plan;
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

void hannMagnitudes (const float* samples, int numSamples, int fftSize, std::vector<double>& magnitudes)
{
    magnitudes.clear();
    if (fftSize < 2 || ! isPowerOfTwo ((std::size_t) fftSize) || numSamples < 0 || (samples == nullptr && numSamples > 0))
        return;

    auto& plan = spectrumPlan (juce::roundToInt (std::log2 (fftSize)));
    std::vector<float> spectrum ((size_t) fftSize * 2, 0.0f);
    const auto available = std::min (numSamples, fftSize);
    const auto* newest = samples + (numSamples - available);
    for (int i = 0; i < available; ++i)
    {
        const auto n = fftSize - available + i;
        spectrum[(size_t) n] = (float) ((double) newest[i] * plan.window[(size_t) n]);
    }

    {
        std::lock_guard<std::mutex> guard (plan.lock);
        plan.fft.performRealOnlyForwardTransform (spectrum.data(), true);
    }

    magnitudes.resize ((size_t) (fftSize / 2 + 1));
    for (size_t k = 0; k < magnitudes.size(); ++k)
    {
        const auto re = (double) spectrum[2 * k], im = (double) spectrum[2 * k + 1];
        magnitudes[k] = std::sqrt (re * re + im * im);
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

    // The newest samples are at the end of the block, windowed; the real
    // transform leaves bins 0 .. n/2 as (re, im) pairs in place.
    const auto* newest = samples + (numSamples - n);
    auto& plan = spectrumPlan (juce::roundToInt (std::log2 (n)));
    std::vector<float> spectrum ((size_t) n * 2);
    for (int i = 0; i < n; ++i)
        spectrum[(size_t) i] = (float) ((double) newest[i] * plan.window[(size_t) i]);

    {
        std::lock_guard<std::mutex> guard (plan.lock);
        plan.fft.performRealOnlyForwardTransform (spectrum.data(), true);
    }

    const auto numBins = n / 2 + 1;
    std::vector<double> power ((std::size_t) numBins);
    double total = 0.0;
    for (int k = 0; k < numBins; ++k)
    {
        power[(std::size_t) k] = binPower (spectrum[(size_t) (2 * k)], spectrum[(size_t) (2 * k + 1)]);
        total += power[(std::size_t) k];
    }

    if (total <= 0.0)
        return result;

    // n is a power of two, so multiplying by its inverse divides exactly.
    const auto inverseSize = 1.0 / (double) n;
    const auto binHz = [&] (int k) { return (double) k * sampleRate * inverseSize; };

    // The bins rise in frequency, so each band's bins follow one another.
    int first = 0;
    for (const auto& band : kSpectrumBands)
    {
        while (first < numBins && binHz (first) < band.fromHz)
            ++first;
        double sum = 0.0;
        for (int k = first; k < numBins && binHz (k) < band.toHz; ++k)
            sum += power[(std::size_t) k];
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
