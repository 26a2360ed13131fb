/*
 * Wraps a libebur128 meter behind a private State. The State holds the meter handle, the channel
 * count, a sticky failure flag and a scratch buffer for interleaving. The constructor opens the
 * meter in integrated, true-peak and sample-peak modes. `add` interleaves JUCE's separate channels
 * slice by slice, and `result` reads the gated loudness and the largest peak over the channels,
 * converting peaks to decibels. Once `failed` is set, every later `add` returns false and `result`
 * stays invalid.
 */
#include "LoudnessMeasure.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
struct MeterDeleter
{
    // ebur128_destroy takes the address of the pointer, not the pointer itself.
    void operator() (ebur128_state* state) const { ebur128_destroy (&state); }
};

// Converts linear to decibels; for example, 0.5 gives about -6.02 dB. Zero or less gives -inf.
double decibels (double linear)
{
    return linear > 0.0 ? 20.0 * std::log10 (linear) : -HUGE_VAL;
}
} // namespace

struct LoudnessMeter::State
{
    std::unique_ptr<ebur128_state, MeterDeleter> meter;
    int channels = 0;
    bool failed = false;
    std::vector<float> frames;
};

LoudnessMeter::LoudnessMeter (int channels, double sampleRate) : state (std::make_unique<State>())
{
    // More than two channels are metered as two, and zero or a negative count fails.
    state->channels = std::clamp (channels, 0, 2);
    if (state->channels < 1 || sampleRate < 1.0)
    {
        state->failed = true;
        return;
    }
    // The rate is rounded to whole hertz, so 44100.0 becomes 44100.
    state->meter.reset (ebur128_init ((unsigned) state->channels, (unsigned long) std::lround (sampleRate),
                                      EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK));
    state->failed = state->meter == nullptr;
}

LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::add (const juce::AudioBuffer<float>& audio, int startSample, int numSamples)
{
    // A buffer narrower than the meter fails it for good, not just for this call.
    if (state->failed || audio.getNumChannels() < state->channels)
    {
        state->failed = true;
        return false;
    }

    // The meter takes interleaved frames; a slice at a time keeps the copy small.
    constexpr int slice = 4096;
    const int channels = state->channels;
    // For two channels this is 4096 × 2 = 8192 floats.
    state->frames.resize ((size_t) (slice * channels));
    for (int done = 0; done < numSamples; done += slice)
    {
        // The last slice is shorter: 10000 samples go in as 4096, 4096 and 1808.
        const int count = std::min (slice, numSamples - done);
        for (int i = 0; i < count; ++i)
            for (int ch = 0; ch < channels; ++ch)
                state->frames[(size_t) (i * channels + ch)] = audio.getSample (ch, startSample + done + i);
        if (ebur128_add_frames_float (state->meter.get(), state->frames.data(), (size_t) count) != EBUR128_SUCCESS)
        {
            state->failed = true;
            return false;
        }
    }
    return true;
}

LoudnessMeasure LoudnessMeter::result() const
{
    LoudnessMeasure result;
    if (state->failed)
        return result;

    double loudness = -HUGE_VAL;
    if (ebur128_loudness_global (state->meter.get(), &loudness) != EBUR128_SUCCESS)
        return result;

    // Peaks start at 0, so a channel whose query fails adds nothing, and silence comes out as
    // -inf.
    double truePeak = 0.0, samplePeak = 0.0;
    for (int ch = 0; ch < state->channels; ++ch)
    {
        double value = 0.0;
        if (ebur128_true_peak (state->meter.get(), (unsigned) ch, &value) == EBUR128_SUCCESS)
            truePeak = std::max (truePeak, value);
        if (ebur128_sample_peak (state->meter.get(), (unsigned) ch, &value) == EBUR128_SUCCESS)
            samplePeak = std::max (samplePeak, value);
    }

    result.valid = true;
    result.integratedLufs = loudness;
    result.truePeakDbtp = decibels (truePeak);
    result.samplePeakDbfs = decibels (samplePeak);
    return result;
}

LoudnessMeasure measureLoudness (const juce::AudioBuffer<float>& audio, double sampleRate, int startSample)
{
    // A negative start counts from 0, and a start at or past the end returns an invalid result.
    const int from = std::max (0, startSample);
    const int length = audio.getNumSamples() - from;
    if (length <= 0)
        return {};
    LoudnessMeter meter (std::min (2, audio.getNumChannels()), sampleRate);
    // The return value of `add` can be ignored here because a failure sets `failed`, which
    // `result` then reports as invalid.
    meter.add (audio, from, length);
    return meter.result();
}
