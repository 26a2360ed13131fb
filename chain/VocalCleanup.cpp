#include "chain/VocalCleanup.h"

#include "chain/FastMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int fftOrder = 10;
static_assert ((1 << fftOrder) == VocalCleanup::frameSize);

// A Hann window applied on the way in and again on the way out sums to 3/2
// over four frames at a quarter-frame hop; 2/3 brings that back to unity.
constexpr float overlapAddScale = 2.0f / 3.0f;

// The floor rises by 0.08 % per frame unless the bin dips below it.
constexpr float floorRise = 1.0008f;

// Smoothing of each bin's gain per frame: quick to open, slow to close.
constexpr float opening = 0.5f, closing = 0.1f;
} // namespace

VocalCleanup::VocalCleanup() = default;
VocalCleanup::~VocalCleanup() = default;

void VocalCleanup::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    channels = std::clamp ((int) spec.numChannels, 1, 2);

    if (fft == nullptr)
        fft = std::make_unique<RealFft> (fftOrder);

    for (auto& channel : denoisers)
    {
        channel.input.assign (frameSize, 0.0f);
        channel.output.assign (frameSize, 0.0f);
        channel.frame.assign (2 * frameSize, 0.0f);
        channel.position = 0;
        channel.hop = 0;
    }

    // Symmetric Hann.
    window.resize (frameSize);
    for (int i = 0; i < frameSize; ++i)
        window[(size_t) i] = (float) (0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * i / (frameSize - 1))));

    noiseFloor.assign (numBins, startingNoiseFloor);
    gains.assign (numBins, 1.0f);
    binScale.assign (numBins, 1.0f);
    levelMeanSquare = 1.0e-4;

    for (auto& filter : demudFilters)
        filter.reset();

    // The settings in force are the last ones published; the bell is computed
    // for this rate from them.
    settings.take();
    const auto& s = settings.inUse();
    demudCoefficients = BiquadCoefficients::bell (sampleRate, std::clamp ((double) s.demudHz, 50.0, 1000.0),
                                                  -std::abs ((double) s.demudDb), std::max ((double) s.demudQ, 0.3));
}

void VocalCleanup::takeSettings() noexcept
{
    if (! settings.takeNewer())
        return;

    // A new set may move the bell; its coefficients are a handful of
    // trigonometric calls, made only when a set arrives.
    const auto& s = settings.inUse();
    demudCoefficients = BiquadCoefficients::bell (sampleRate, std::clamp ((double) s.demudHz, 50.0, 1000.0),
                                                  -std::abs ((double) s.demudDb), std::max ((double) s.demudQ, 0.3));
}

void VocalCleanup::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (fft == nullptr)
        return;

    takeSettings();

    const auto numChannels = std::min (channels, (int) block.getNumChannels());
    const auto numSamples = (int) block.getNumSamples();

    if (numChannels == 0 || numSamples == 0)
        return;

    demud (block, numChannels);

    for (int ch = 0; ch < numChannels; ++ch)
        denoise (denoisers[(size_t) ch], block.getChannelPointer ((size_t) ch), numSamples, true);

    level (block, numChannels);
}

void VocalCleanup::passThrough (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto numChannels = std::min (channels, (int) block.getNumChannels());
    for (int ch = 0; ch < numChannels && ! window.empty(); ++ch)
        denoise (denoisers[(size_t) ch], block.getChannelPointer ((size_t) ch), (int) block.getNumSamples(), false);
}

void VocalCleanup::demud (const juce::dsp::AudioBlock<float>& block, int numChannels) noexcept
{
    if (std::abs (settings.inUse().demudDb) <= 0.01f)
        return;

    for (int ch = 0; ch < numChannels; ++ch)
        demudFilters[(size_t) ch].process (demudCoefficients, block.getChannelPointer ((size_t) ch), (int) block.getNumSamples());
}

void VocalCleanup::denoise (DenoiseChannel& channel, float* samples, int numSamples, bool spectral) noexcept
{
    // The ring position and the hop counter advance together from 0 and the
    // hop divides the ring, so a run up to the next frame never wraps.
    for (int done = 0; done < numSamples;)
    {
        const auto run = std::min (numSamples - done, hopSize - channel.hop);
        auto* in = channel.input.data() + channel.position;
        auto* out = channel.output.data() + channel.position;

        // Each sample goes in; the one that comes out left the frames' overlap-add
        // 1024 samples ago.
        for (int i = 0; i < run; ++i)
        {
            in[i] = samples[done + i];
            samples[done + i] = out[i];
            out[i] = 0.0f;
        }

        done += run;
        channel.position = (channel.position + run) & (frameSize - 1);
        channel.hop += run;

        if (channel.hop == hopSize)
        {
            channel.hop = 0;
            if (spectral)
                processFrame (channel);
            else
                passFrame (channel);
        }
    }
}

void VocalCleanup::processFrame (DenoiseChannel& channel) noexcept
{
    const auto& s = settings.inUse();
    auto* frame = channel.frame.data();
    const auto oldest = channel.position;

    // The last 1024 input samples, oldest first, windowed.
    for (int i = 0; i < frameSize; ++i)
        frame[i] = channel.input[(size_t) ((oldest + i) & (frameSize - 1))] * window[(size_t) i];
    std::fill (frame + frameSize, frame + 2 * frameSize, 0.0f);

    fft->performRealOnlyForwardTransform (frame, true);

    // Each bin's gain from its level against its learned floor: full above the
    // threshold, the floor gain at half of it or below, a ramp between.
    const auto floorGain = s.floorGain;
    const auto thresholdFactor = s.sensitivity + 1.0f;

    for (int k = 0; k < numBins; ++k)
    {
        const auto re = frame[2 * k], im = frame[2 * k + 1];
        const auto magnitude = std::sqrt (re * re + im * im);
        auto& floor = noiseFloor[(size_t) k];
        floor = std::max (magnitude < floor ? magnitude : floor * floorRise, startingNoiseFloor);

        const auto threshold = thresholdFactor * floor;
        const auto half = 0.5f * threshold;
        float g;
        if (magnitude >= threshold)
            g = 1.0f;
        else if (magnitude > half)
            g = floorGain + ((magnitude - half) / half) * (1.0f - floorGain);
        else
            g = floorGain;

        auto& smoothed = gains[(size_t) k];
        smoothed += (g - smoothed) * (g > smoothed ? opening : closing);
    }

    // Each bin takes the mean of its own gain and its neighbours', so a lone
    // bin cannot ring as a tone of its own.
    binScale[0] = (2.0f * gains[0] + gains[1]) / 3.0f;
    for (int k = 1; k < numBins; ++k)
        binScale[(size_t) k] = (gains[(size_t) k - 1] + gains[(size_t) k] + gains[(size_t) std::min (k + 1, numBins - 1)]) / 3.0f;

    for (int k = 0; k < numBins; ++k)
    {
        frame[2 * k] *= binScale[(size_t) k];
        frame[2 * k + 1] *= binScale[(size_t) k];
    }

    fft->performRealOnlyInverseTransform (frame);

    for (int i = 0; i < frameSize; ++i)
        channel.output[(size_t) ((oldest + i) & (frameSize - 1))] += overlapAddScale * frame[i] * window[(size_t) i];
}

void VocalCleanup::passFrame (DenoiseChannel& channel) noexcept
{
    // Every gain at 1: the transforms would hand the windowed frame back
    // unchanged, so only the overlap-add remains.
    const auto oldest = channel.position;
    for (int i = 0; i < frameSize; ++i)
    {
        const auto w = window[(size_t) i];
        channel.output[(size_t) ((oldest + i) & (frameSize - 1))] += overlapAddScale * channel.input[(size_t) ((oldest + i) & (frameSize - 1))] * w * w;
    }
}

void VocalCleanup::level (const juce::dsp::AudioBlock<float>& block, int numChannels) noexcept
{
    namespace fm = quenta::fastmath;

    const auto& s = settings.inUse();
    const auto target = s.levelTargetDb <= -100.0f ? 0.0f : std::pow (10.0f, s.levelTargetDb / 20.0f);
    const auto ceiling = std::pow (10.0f, s.levelCeilingDb / 20.0f);
    const auto knee = 0.7f * ceiling;
    const auto width = 0.3f * ceiling;
    const auto strength = s.levelStrength;
    const auto channelShare = 1.0f / (float) numChannels;
    const auto numSamples = (int) block.getNumSamples();

    // The gain takes off `strength` of the excess in dB, (rms / target)^-strength,
    // and a loss of 100 dB or more is silence.
    const auto lossLimit = 100.0f / 20.0f * 3.3219281f; // log2 (10^5)

    auto ms = levelMeanSquare;

    for (int i = 0; i < numSamples; ++i)
    {
        float sum = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
            sum += block.getChannelPointer ((size_t) ch)[i];

        const auto m = (double) (sum * channelShare);
        ms = m * m * 0.001 + ms * 0.999;
        const auto rms = (float) std::sqrt (std::max (ms, 1.0e-12));

        auto g = 1.0f;
        if (rms > target)
        {
            if (target <= 0.0f)
            {
                g = strength > 0.0f ? 0.0f : 1.0f;
            }
            else
            {
                const auto loss = strength * fm::log2 (rms / target);
                g = loss >= lossLimit ? 0.0f : fm::exp2 (-loss);
            }
        }

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& sample = block.getChannelPointer ((size_t) ch)[i];
            const auto v = g * sample;
            const auto magnitude = std::abs (v);

            // Above the knee the peak bends toward the ceiling and never
            // reaches it; the min keeps float rounding from landing above it.
            if (magnitude > knee)
                sample = std::copysign (std::min (knee + fm::tanh ((magnitude - knee) / width) * width, ceiling), v);
            else
                sample = v;
        }
    }

    levelMeanSquare = ms;
}
