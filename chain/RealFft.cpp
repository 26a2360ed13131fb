#include "chain/RealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <mutex>

#if QUENTA_HAS_FFTW
 #include <fftw3.h>

// FFTW's planner is not thread-safe; its transforms are.
static std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

struct RealFft::Plans
{
    explicit Plans (int n)
    {
        samples = fftwf_alloc_real ((size_t) n);
        bins = fftwf_alloc_complex ((size_t) n / 2 + 1);
        std::lock_guard<std::mutex> guard (plannerLock());
        forward = fftwf_plan_dft_r2c_1d (n, samples, bins, FFTW_ESTIMATE);
        inverse = fftwf_plan_dft_c2r_1d (n, bins, samples, FFTW_ESTIMATE);
    }

    ~Plans()
    {
        {
            std::lock_guard<std::mutex> guard (plannerLock());
            fftwf_destroy_plan (forward);
            fftwf_destroy_plan (inverse);
        }
        fftwf_free (samples);
        fftwf_free (bins);
    }

    float* samples = nullptr;
    fftwf_complex* bins = nullptr;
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
    std::copy (data, data + size, plans->samples);
    fftwf_execute (plans->forward);
    std::copy (&plans->bins[0][0], &plans->bins[0][0] + size + 2, data);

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
    // The inverse reads only the bins 0 .. N/2; it may overwrite its input,
    // which is the plan's own copy.
    std::copy (data, data + size + 2, &plans->bins[0][0]);
    fftwf_execute (plans->inverse);
    const auto scale = 1.0f / (float) size;
    for (int i = 0; i < size; ++i)
        data[i] = plans->samples[i] * scale;
#else
    fallback->performRealOnlyInverseTransform (data);
#endif
}
