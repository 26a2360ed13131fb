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

// From Z, the transform of z[n] = a[n] + i b[n] (N points, its real and
// imaginary parts apart), to the bins 0 .. N/2 of a and of b: A[k] = (Z[k] +
// conj Z[N-k]) / 2, B[k] = (Z[k] - conj Z[N-k]) / 2i.
QUENTA_VECTOR_KERNEL
void separatePair (const float* __restrict zr, const float* __restrict zi, int n, float* __restrict a, float* __restrict b) noexcept
{
    const auto h = n / 2;
    a[0] = zr[0];
    a[1] = 0.0f;
    b[0] = zi[0];
    b[1] = 0.0f;
    a[n] = zr[h];
    a[n + 1] = 0.0f;
    b[n] = zi[h];
    b[n + 1] = 0.0f;

    for (int k = 1; k < h; ++k)
    {
        const auto r = n - k;
        a[2 * k] = 0.5f * (zr[k] + zr[r]);
        a[2 * k + 1] = 0.5f * (zi[k] - zi[r]);
        b[2 * k] = 0.5f * (zi[k] + zi[r]);
        b[2 * k + 1] = 0.5f * (zr[r] - zr[k]);
    }
}

// The way back: Z[k] = A[k] + i B[k] over all N points, the bins above N/2
// being the conjugates of those below. The imaginary parts of bins 0 and N/2
// are taken as 0, as a real inverse takes them.
QUENTA_VECTOR_KERNEL
void combinePair (const float* __restrict a, const float* __restrict b, int n, float* __restrict zr, float* __restrict zi) noexcept
{
    const auto h = n / 2;
    zr[0] = a[0];
    zi[0] = b[0];
    zr[h] = a[n];
    zi[h] = b[n];

    for (int k = 1; k < h; ++k)
    {
        const auto r = n - k;
        const auto ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
        zr[k] = ar - bi;
        zi[k] = ai + br;
        zr[r] = ar + bi;
        zi[r] = br - ai;
    }
}

QUENTA_VECTOR_KERNEL
void scaleInto (const float* __restrict from, int n, float scale, float* __restrict to) noexcept
{
    for (int i = 0; i < n; ++i)
        to[i] = from[i] * scale;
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
        for (auto** part : { &pairReal, &pairImag, &pairBinsReal, &pairBinsImag })
            *part = fftwf_alloc_real ((size_t) n);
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
        // Real and imaginary parts apart, so the two frames go in and come
        // out without interleaving; the inverse is the forward plan with the
        // parts swapped.
        fftwf_iodim dim { n, 1, 1 };
        pairForward = fftwf_plan_guru_split_dft (1, &dim, 0, nullptr, pairReal, pairImag, pairBinsReal, pairBinsImag, FFTW_ESTIMATE);
        pairInverse = fftwf_plan_guru_split_dft (1, &dim, 0, nullptr, pairBinsImag, pairBinsReal, pairImag, pairReal, FFTW_ESTIMATE);
    }

    ~Plans()
    {
        {
            std::lock_guard<std::mutex> guard (plannerLock());
            fftwf_destroy_plan (forward);
            fftwf_destroy_plan (inverse);
            fftwf_destroy_plan (pairForward);
            fftwf_destroy_plan (pairInverse);
        }
        fftwf_free (points);
        fftwf_free (bins);
        for (auto* part : { pairReal, pairImag, pairBinsReal, pairBinsImag })
            fftwf_free (part);
    }

    int half;
    fftwf_complex* points = nullptr;
    fftwf_complex* bins = nullptr;
    float* pairReal = nullptr;
    float* pairImag = nullptr;
    float* pairBinsReal = nullptr;
    float* pairBinsImag = nullptr;
    std::vector<std::complex<float>> twiddles;
    fftwf_plan forward = nullptr, inverse = nullptr, pairForward = nullptr, pairInverse = nullptr;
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

void RealFft::performRealPairForwardTransform (float* first, float* second) noexcept
{
#if QUENTA_HAS_FFTW
    std::copy (first, first + size, plans->pairReal);
    std::copy (second, second + size, plans->pairImag);
    fftwf_execute (plans->pairForward);
    separatePair (plans->pairBinsReal, plans->pairBinsImag, size, first, second);
#else
    fallback->performRealOnlyForwardTransform (first, true);
    fallback->performRealOnlyForwardTransform (second, true);
#endif
}

void RealFft::performRealPairInverseTransform (float* first, float* second) noexcept
{
#if QUENTA_HAS_FFTW
    combinePair (first, second, size, plans->pairBinsReal, plans->pairBinsImag);
    fftwf_execute (plans->pairInverse);
    scaleInto (plans->pairReal, size, 1.0f / (float) size, first);
    scaleInto (plans->pairImag, size, 1.0f / (float) size, second);
#else
    fallback->performRealOnlyInverseTransform (first);
    fallback->performRealOnlyInverseTransform (second);
#endif
}
