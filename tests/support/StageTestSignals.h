#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

// Small signal helpers shared by the stage tests.
namespace quenta::test
{
inline juce::dsp::ProcessSpec stageSpec (double sampleRate = 48000.0, int maxBlock = 512, int channels = 2)
{
    return { sampleRate, (juce::uint32) maxBlock, (juce::uint32) channels };
}

inline void fillSine (juce::AudioBuffer<float>& buffer, int channel, double frequency, double sampleRate,
                      float amplitude, int startSample = 0, double phase = 0.0)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (channel, i, amplitude * (float) std::sin (phase + juce::MathConstants<double>::twoPi * frequency * (startSample + i) / sampleRate));
}

// The same sine in both channels, `seconds` long.
inline juce::AudioBuffer<float> stereoSine (double frequency, float amplitude, double seconds, double sampleRate = 48000.0)
{
    juce::AudioBuffer<float> buffer (2, (int) (seconds * sampleRate));
    fillSine (buffer, 0, frequency, sampleRate, amplitude);
    fillSine (buffer, 1, frequency, sampleRate, amplitude);
    return buffer;
}

inline void fillNoise (juce::AudioBuffer<float>& buffer, float amplitude, juce::int64 seed = 1)
{
    juce::Random random (seed);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
}

// Runs `process` over `buffer` in consecutive blocks of `blockSize` samples.
inline void processInBlocks (juce::AudioBuffer<float>& buffer, int blockSize,
                             const std::function<void (const juce::dsp::AudioBlock<float>&)>& process)
{
    juce::dsp::AudioBlock<float> whole (buffer);

    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        process (whole.getSubBlock ((size_t) start, (size_t) std::min (blockSize, buffer.getNumSamples() - start)));
}

inline float rms (const juce::AudioBuffer<float>& buffer, int channel, int start, int count)
{
    double sum = 0.0;

    for (int i = start; i < start + count; ++i)
        sum += (double) buffer.getSample (channel, i) * buffer.getSample (channel, i);

    return (float) std::sqrt (sum / std::max (1, count));
}

inline float peak (const juce::AudioBuffer<float>& buffer, int start = 0, int count = -1)
{
    if (count < 0)
        count = buffer.getNumSamples() - start;

    float result = 0.0f;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = start; i < start + count; ++i)
            result = std::max (result, std::abs (buffer.getSample (ch, i)));

    return result;
}

// Where a channel is loudest: the first sample of the largest magnitude.
inline int peakIndex (const juce::AudioBuffer<float>& buffer, int channel)
{
    int best = 0;
    for (int i = 1; i < buffer.getNumSamples(); ++i)
        if (std::abs (buffer.getSample (channel, i)) > std::abs (buffer.getSample (channel, best)))
            best = i;
    return best;
}

// How late `output` carries the loudness steps of `input`: the lag, searched
// within `range` of `expected`, at which the two signals' energies (over
// 2 ms) agree best. A pitch shift keeps where the energy lies in time but not
// the waveform, so this is what both can be timed by. Only the part of the
// input past `from` counts.
inline int envelopeDelay (const float* input, const float* output, int length, int from, int expected, int range = 1500)
{
    const auto energy = [length] (const float* x) {
        std::vector<double> e ((size_t) length, 0.0);
        double sum = 0.0;
        for (int i = 0; i < length; ++i)
        {
            sum += (double) x[i] * x[i] - (i >= 96 ? (double) x[i - 96] * x[i - 96] : 0.0);
            e[(size_t) i] = sum;
        }
        return e;
    };
    const auto in = energy (input), out = energy (output);

    int best = expected;
    double bestScore = -1.0;
    for (int lag = expected - range; lag <= expected + range; ++lag)
    {
        double score = 0.0;
        for (int i = from; i + lag < length; ++i)
            score += in[(size_t) i] * out[(size_t) (i + lag)];
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

inline float gainToDb (float gain) { return 20.0f * std::log10 (std::max (gain, 1.0e-12f)); }

// Output over input level of channel 0 in dB, over the last second of the
// input and the output `delay` samples later.
inline float gainOverLastSecondDb (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int delay,
                                   double sampleRate = 48000.0)
{
    const int count = (int) sampleRate, start = input.getNumSamples() - count - delay;
    return gainToDb (rms (output, 0, start + delay, count)) - gainToDb (rms (input, 0, start, count));
}
} // namespace quenta::test
