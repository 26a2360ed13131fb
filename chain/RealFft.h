#pragma once

#include <memory>

namespace juce::dsp
{
class FFT;
}

// A forward and inverse FFT of real signals of one size, with the framework's
// layouts: the forward transform turns the first N floats of the buffer into
// the bins 0 .. N/2 as (re, im) pairs; the inverse turns those back into N
// samples, scaled by 1/N. The buffer holds 2N floats, as the framework's FFT
// wants.
//
// Where the build has FFTW's single-precision library it runs there, planned
// out of place at construction, so a transform never touches the heap: FFTW's
// in-place real transforms, which the framework's FFTW engine uses, take a
// buffer from the heap on every call, which the render thread must not. The
// framework's own FFT (the platform's on Apple) serves everywhere else.
class RealFft
{
public:
    // Plans the transforms (allocates: call off the render thread).
    explicit RealFft (int order);
    ~RealFft();

    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    int getSize() const noexcept { return size; }

    // `ignoreNegativeFrequencies` false also fills the bins above N/2 with the
    // conjugates of those below, as the framework's FFT does.
    void performRealOnlyForwardTransform (float* data, bool ignoreNegativeFrequencies = false) noexcept;
    void performRealOnlyInverseTransform (float* data) noexcept;

    // Two real frames at once, each in place with the layouts above (forward:
    // N samples in, bins 0 .. N/2 out; inverse: those bins in, N samples out,
    // scaled by 1/N). They share one complex transform of N points, the first
    // frame as its real parts and the second as its imaginary ones, which
    // costs about what one of the real transforms does.
    void performRealPairForwardTransform (float* first, float* second) noexcept;
    void performRealPairInverseTransform (float* first, float* second) noexcept;

private:
    struct Plans;

    int size = 0;
    std::unique_ptr<Plans> plans;
    std::unique_ptr<juce::dsp::FFT> fallback;
};
