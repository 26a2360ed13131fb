#include "chain/RealFft.h"

#include "chain/VectorLanes.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <complex>
#include <mutex>
#include <vector>

#if QUENTA_HAS_FFTW
 #include <fftw3.h>

// FFTW's planner is not thread-safe; its transforms are.
static std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

namespace
{
// From Z, the complex transform of z[m] = x[2m] + i x[2m+1] (M points), to the
// bins X[0 .. M] of x: with E[k] = Z[k] + conj Z[M-k] and O[k] = -i (Z[k] -
// conj Z[M-k]), the even and odd samples' spectra doubled, X[k] = (E[k] +
// W^k O[k]) / 2. Floats in (re, im) pairs.
QUENTA_VECTOR_KERNEL
void splitHalfSpectrum (const float* __restrict z, const std::complex<float>* w, int m, float* __restrict x) noexcept
{
    // Bins 0 and M pair Z[0] with itself.
    x[0] = z[0] + z[1];
    x[1] = 0.0f;
    x[2 * m] = z[0] - z[1];
    x[2 * m + 1] = 0.0f;

    const auto* tw = reinterpret_cast<const float*> (w);

    for (int k = 1; k < m; ++k)
    {
        const auto r = m - k;
        const auto zr = z[2 * k], zi = z[2 * k + 1];
        const auto cr = z[2 * r], ci = -z[2 * r + 1];
        const auto er = zr + cr, ei = zi + ci;
        const auto or_ = zi - ci, oi = cr - zr;
        const auto wr = tw[2 * k], wi = tw[2 * k + 1];
        x[2 * k] = 0.5f * (er + (wr * or_ - wi * oi));
        x[2 * k + 1] = 0.5f * (ei + (wr * oi + wi * or_));
    }
}

// The way back: Z[k] = E[k] + i O[k] with E[k] = X[k] + conj X[M-k] and O[k] =
// (X[k] - conj X[M-k]) conj W^k, twice the halves' spectra, so that the
// unscaled inverse of Z is N times the samples, as a real inverse's is. The
// imaginary parts of bins 0 and M are taken as 0, as a real inverse takes them.
QUENTA_VECTOR_KERNEL
void joinHalfSpectrum (const float* __restrict x, const std::complex<float>* w, int m, float* __restrict z) noexcept
{
    z[0] = x[0] + x[2 * m];
    z[1] = x[0] - x[2 * m];

    const auto* tw = reinterpret_cast<const float*> (w);

    for (int k = 1; k < m; ++k)
    {
        const auto r = m - k;
        const auto xr = x[2 * k], xi = x[2 * k + 1];
        const auto cr = x[2 * r], ci = -x[2 * r + 1];
        const auto er = xr + cr, ei = xi + ci;
        const auto dr = xr - cr, di = xi - ci;
        const auto wr = tw[2 * k], wi = -tw[2 * k + 1];
        const auto or_ = dr * wr - di * wi, oi = dr * wi + di * wr;
        z[2 * k] = er - oi;
        z[2 * k + 1] = ei + or_;
    }
}
} // namespace

// A real transform of N samples runs as a complex one of N/2 points (even
// samples as real parts, odd ones as imaginary), whose spectrum is then split
// into the even and odd halves' spectra and joined by one turn of twiddles:
// FFTW's complex transforms are vectorised where its real ones are not, and
// this is about twice as fast as its real plans at the sizes used here.
struct RealFft::Plans
{
    explicit Plans (int n) : half (n / 2)
    {
        points = fftwf_alloc_complex ((size_t) half);
        bins = fftwf_alloc_complex ((size_t) half);
        twiddles.resize ((size_t) half + 1);

        // W^k = e^(-2 pi i k / N), worked out in double.
        for (int k = 0; k <= half; ++k)
        {
            const auto angle = -2.0 * 3.14159265358979323846 * k / n;
            twiddles[(size_t) k] = { (float) std::cos (angle), (float) std::sin (angle) };
        }

        std::lock_guard<std::mutex> guard (plannerLock());
        forward = fftwf_plan_dft_1d (half, points, bins, FFTW_FORWARD, FFTW_ESTIMATE);
        inverse = fftwf_plan_dft_1d (half, bins, points, FFTW_BACKWARD, FFTW_ESTIMATE);
    }

    ~Plans()
    {
        {
            std::lock_guard<std::mutex> guard (plannerLock());
            fftwf_destroy_plan (forward);
            fftwf_destroy_plan (inverse);
        }
        fftwf_free (points);
        fftwf_free (bins);
    }

    int half;
    fftwf_complex* points = nullptr;
    fftwf_complex* bins = nullptr;
    std::vector<std::complex<float>> twiddles;
    fftwf_plan forward = nullptr, inverse = nullptr;
};
#else
struct RealFft::Plans
{
};
#endif

RealFft::RealFft (int order) : size (1 << order)
{
#if QUENTA_HAS_FFTW
    plans = std::make_unique<Plans> (size);
#else
    fallback = std::make_unique<juce::dsp::FFT> (order);
#endif
}

RealFft::~RealFft() = default;

void RealFft::performRealOnlyForwardTransform (float* data, bool ignoreNegativeFrequencies) noexcept
{
#if QUENTA_HAS_FFTW
    std::copy (data, data + size, &plans->points[0][0]);
    fftwf_execute (plans->forward);
    splitHalfSpectrum (&plans->bins[0][0], plans->twiddles.data(), plans->half, data);

    if (! ignoreNegativeFrequencies)
    {
        for (int k = size / 2 + 1; k < size; ++k)
        {
            data[2 * k] = data[2 * (size - k)];
            data[2 * k + 1] = -data[2 * (size - k) + 1];
        }
    }
#else
    fallback->performRealOnlyForwardTransform (data, ignoreNegativeFrequencies);
#endif
}

void RealFft::performRealOnlyInverseTransform (float* data) noexcept
{
#if QUENTA_HAS_FFTW
    joinHalfSpectrum (data, plans->twiddles.data(), plans->half, &plans->bins[0][0]);
    fftwf_execute (plans->inverse);
    const auto scale = 1.0f / (float) size;
    const auto* samples = &plans->points[0][0];
    for (int i = 0; i < size; ++i)
        data[i] = samples[i] * scale;
#else
    fallback->performRealOnlyInverseTransform (data);
#endif
}
