#include "LoudnessMeasure.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
struct MeterDeleter
{
    void operator() (ebur128_state* state) const { ebur128_destroy (&state); }
};

double decibels (double linear)
{
    return linear > 0.0 ? 20.0 * std::log10 (linear) : -HUGE_VAL;
}
} // namespace

LoudnessMeasure measureLoudness (const juce::AudioBuffer<float>& audio, double sampleRate, int startSample)
{
    LoudnessMeasure result;
    const int channels = std::min (2, audio.getNumChannels());
    const int length = audio.getNumSamples() - std::max (0, startSample);
    if (channels < 1 || length <= 0 || sampleRate < 1.0)
        return result;

    std::unique_ptr<ebur128_state, MeterDeleter> meter (
        ebur128_init ((unsigned) channels, (unsigned long) std::lround (sampleRate),
                      EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK));
    if (meter == nullptr)
        return result;

    // The meter takes interleaved frames; a slice at a time keeps the copy small.
    constexpr int slice = 4096;
    std::vector<float> frames ((size_t) (slice * channels));
    for (int done = 0; done < length; done += slice)
    {
        const int count = std::min (slice, length - done);
        for (int i = 0; i < count; ++i)
            for (int ch = 0; ch < channels; ++ch)
                frames[(size_t) (i * channels + ch)] = audio.getSample (ch, startSample + done + i);
        if (ebur128_add_frames_float (meter.get(), frames.data(), (size_t) count) != EBUR128_SUCCESS)
            return result;
    }

    double loudness = -HUGE_VAL;
    if (ebur128_loudness_global (meter.get(), &loudness) != EBUR128_SUCCESS)
        return result;

    double truePeak = 0.0, samplePeak = 0.0;
    for (int ch = 0; ch < channels; ++ch)
    {
        double value = 0.0;
        if (ebur128_true_peak (meter.get(), (unsigned) ch, &value) == EBUR128_SUCCESS)
            truePeak = std::max (truePeak, value);
        if (ebur128_sample_peak (meter.get(), (unsigned) ch, &value) == EBUR128_SUCCESS)
            samplePeak = std::max (samplePeak, value);
    }

    result.valid = true;
    result.integratedLufs = loudness;
    result.truePeakDbtp = decibels (truePeak);
    result.samplePeakDbfs = decibels (samplePeak);
    return result;
}
