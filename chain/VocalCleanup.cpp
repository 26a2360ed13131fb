#include "chain/VocalCleanup.h"

#include "chain/FastMath.h"
#include "chain/OnePoleRun.h"
#include "chain/VectorLanes.h"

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
    denoiseChannels (block, numChannels, true);
    level (block, numChannels);
}

void VocalCleanup::passThrough (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (! window.empty())
        denoiseChannels (block, std::min (channels, (int) block.getNumChannels()), false);
}

void VocalCleanup::denoiseChannels (const juce::dsp::AudioBlock<float>& block, int numChannels, bool spectral) noexcept
{
    const auto numSamples = (int) block.getNumSamples();
    auto& first = denoisers[0];
    auto& second = denoisers[1];

    // Two channels in step take their frames together, hop by hop, through
    // one transform each way. Channels out of step (a mono block came between)
    // run one after the other.
    if (numChannels != 2 || first.position != second.position || first.hop != second.hop)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            denoise (denoisers[(size_t) ch], block.getChannelPointer ((size_t) ch), numSamples, spectral);
        return;
    }

    auto* left = block.getChannelPointer (0);
    auto* right = block.getChannelPointer (1);

    for (int done = 0; done < numSamples;)
    {
        const auto run = std::min (numSamples - done, hopSize - first.hop);
        exchange (first, left + done, run);
        const bool frameDue = exchange (second, right + done, run);
        done += run;

        if (frameDue)
        {
            if (spectral)
                processFramePair (first, second);
            else
            {
                passFrame (first);
                passFrame (second);
            }
        }
    }
}

QUENTA_VECTOR_KERNEL
void VocalCleanup::demud (const juce::dsp::AudioBlock<float>& block, int numChannels) noexcept
{
    if (std::abs (settings.inUse().demudDb) <= 0.01f)
        return;

    const auto numSamples = (int) block.getNumSamples();

    if (numChannels == 2)
        BiquadState::processPair (demudCoefficients, demudFilters[0], demudFilters[1],
                                  block.getChannelPointer (0), block.getChannelPointer (1), numSamples);
    else
        demudFilters[0].process (demudCoefficients, block.getChannelPointer (0), numSamples);
}

bool VocalCleanup::exchange (DenoiseChannel& channel, float* samples, int run) noexcept
{
    // Each sample goes in; the one that comes out left the frames' overlap-add
    // 1024 samples ago. The ring position and the hop counter advance together
    // from 0 and the hop divides the ring, so a run up to the next frame never
    // wraps.
    auto* in = channel.input.data() + channel.position;
    auto* out = channel.output.data() + channel.position;

    for (int i = 0; i < run; ++i)
    {
        in[i] = samples[i];
        samples[i] = out[i];
        out[i] = 0.0f;
    }

    channel.position = (channel.position + run) & (frameSize - 1);
    channel.hop += run;

    if (channel.hop < hopSize)
        return false;

    channel.hop = 0;
    return true;
}

void VocalCleanup::denoise (DenoiseChannel& channel, float* samples, int numSamples, bool spectral) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        const auto run = std::min (numSamples - done, hopSize - channel.hop);

        if (exchange (channel, samples + done, run))
        {
            if (spectral)
                processFrame (channel);
            else
                passFrame (channel);
        }

        done += run;
    }
}

void VocalCleanup::processFrame (DenoiseChannel& channel) noexcept
{
    windowFrame (channel);
    auto* frame = channel.frame.data();
    // The transform reads only the first half of the buffer, so the rest is
    // left as it is.
    fft->performRealOnlyForwardTransform (frame, true);
    applyBinGains (frame);
    fft->performRealOnlyInverseTransform (frame);
    overlapAdd (channel);
}

void VocalCleanup::processFramePair (DenoiseChannel& first, DenoiseChannel& second) noexcept
{
    // The first channel's frame moves the shared floors and gains before the
    // second's does, as when each takes its frame alone.
    windowFrame (first);
    windowFrame (second);
    fft->performRealPairForwardTransform (first.frame.data(), second.frame.data());
    applyBinGains (first.frame.data());
    applyBinGains (second.frame.data());
    fft->performRealPairInverseTransform (first.frame.data(), second.frame.data());
    overlapAdd (first);
    overlapAdd (second);
}

// Every loop below runs over bins or samples that do not depend on one
// another, written so that it vectorises: the ring read in two straight runs,
// each bin's choices as selects.
QUENTA_VECTOR_KERNEL
void VocalCleanup::windowFrame (DenoiseChannel& channel) noexcept
{
    // The last 1024 input samples, oldest first, windowed.
    auto* frame = channel.frame.data();
    const auto oldest = channel.position;
    const auto firstRun = frameSize - oldest;
    const auto* input = channel.input.data();
    const auto* w = window.data();

    for (int i = 0; i < firstRun; ++i)
        frame[i] = input[oldest + i] * w[i];
    for (int i = firstRun; i < frameSize; ++i)
        frame[i] = input[i - firstRun] * w[i];
}

QUENTA_VECTOR_KERNEL
void VocalCleanup::applyBinGains (float* frame) noexcept
{
    // Each bin's gain from its level against its learned floor: full above the
    // threshold, the floor gain at half of it or below, a ramp between.
    const auto& s = settings.inUse();
    const auto floorGain = s.floorGain;
    const auto thresholdFactor = s.sensitivity + 1.0f;
    auto* __restrict floors = noiseFloor.data();
    auto* __restrict smoothedGains = gains.data();
    const auto* __restrict bins = frame;

    for (int k = 0; k < numBins; ++k)
    {
        const auto re = bins[2 * k], im = bins[2 * k + 1];
        const auto magnitude = std::sqrt (re * re + im * im);
        const auto floor = std::max (magnitude < floors[k] ? magnitude : floors[k] * floorRise, startingNoiseFloor);
        floors[k] = floor;

        const auto threshold = thresholdFactor * floor;
        const auto half = 0.5f * threshold;
        const auto ramp = floorGain + ((magnitude - half) / half) * (1.0f - floorGain);
        const auto g = magnitude >= threshold ? 1.0f : (magnitude > half ? ramp : floorGain);

        const auto smoothed = smoothedGains[k];
        smoothedGains[k] = smoothed + (g - smoothed) * (g > smoothed ? opening : closing);
    }

    // Each bin takes the mean of its own gain and its neighbours', so a lone
    // bin cannot ring as a tone of its own.
    auto* __restrict scale = binScale.data();
    scale[0] = (2.0f * smoothedGains[0] + smoothedGains[1]) / 3.0f;
    for (int k = 1; k < numBins - 1; ++k)
        scale[k] = (smoothedGains[k - 1] + smoothedGains[k] + smoothedGains[k + 1]) / 3.0f;
    scale[numBins - 1] = (smoothedGains[numBins - 2] + smoothedGains[numBins - 1] + smoothedGains[numBins - 1]) / 3.0f;

    for (int k = 0; k < numBins; ++k)
    {
        frame[2 * k] *= scale[k];
        frame[2 * k + 1] *= scale[k];
    }
}

QUENTA_VECTOR_KERNEL
void VocalCleanup::overlapAdd (DenoiseChannel& channel) noexcept
{
    const auto* frame = channel.frame.data();
    const auto oldest = channel.position;
    const auto firstRun = frameSize - oldest;
    auto* output = channel.output.data();
    const auto* w = window.data();

    for (int i = 0; i < firstRun; ++i)
        output[oldest + i] += overlapAddScale * frame[i] * w[i];
    for (int i = firstRun; i < frameSize; ++i)
        output[i - firstRun] += overlapAddScale * frame[i] * w[i];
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

namespace
{
// The leveler's gain from each sample's smoothed mean square: (rms /
// target)^-strength above the target, 1 below it, 0 for a loss of 100 dB or
// more. The ratio is taken squared, ms / target^2, and its log halved, which
// spares a square root and a division per sample.
QUENTA_VECTOR_KERNEL
void levelGains (const double* meanSquares, float* gains, int n, float inverseTargetSquared, float strength, float lossLimit) noexcept
{
    namespace fm = quenta::fastmath;
    const auto halfStrength = 0.5f * strength;

    for (int i = 0; i < n; ++i)
    {
        const auto ratioSquared = (float) std::max (meanSquares[i], 1.0e-12) * inverseTargetSquared;
        const auto loss = halfStrength * fm::log2 (ratioSquared);
        const auto reduced = loss >= lossLimit ? 0.0f : fm::exp2 (-loss);
        gains[i] = ratioSquared > 1.0f ? reduced : 1.0f;
    }
}

// x := g x, bent above the knee toward the ceiling and never reaching it (the
// min keeps float rounding from landing above it).
QUENTA_VECTOR_KERNEL
void applyLevel (float* samples, const float* gains, int n, float knee, float width, float ceiling) noexcept
{
    namespace fm = quenta::fastmath;

    for (int i = 0; i < n; ++i)
    {
        const auto v = gains[i] * samples[i];
        const auto magnitude = std::abs (v);
        const auto bent = std::copysign (std::min (knee + fm::tanh ((magnitude - knee) / width) * width, ceiling), v);
        samples[i] = magnitude > knee ? bent : v;
    }
}
} // namespace

QUENTA_VECTOR_KERNEL
void VocalCleanup::level (const juce::dsp::AudioBlock<float>& block, int numChannels) noexcept
{
    const auto& s = settings.inUse();
    const auto target = s.levelTargetDb <= -100.0f ? 0.0f : std::pow (10.0f, s.levelTargetDb / 20.0f);
    const auto ceiling = std::pow (10.0f, s.levelCeilingDb / 20.0f);
    const auto knee = 0.7f * ceiling;
    const auto width = 0.3f * ceiling;
    const auto strength = s.levelStrength;
    const auto channelShare = 1.0f / (float) numChannels;
    const auto numSamples = (int) block.getNumSamples();

    // The gain takes off `strength` of the excess in dB, (rms / target)^-strength,
    // and a loss of 100 dB or more is silence. The mean square's recursion runs
    // sample by sample; the gains and the knee over a chunk.
    const auto lossLimit = 100.0f / 20.0f * 3.3219281f; // log2 (10^5)
    constexpr int chunkSize = 256;
    alignas (32) double meanSquares[chunkSize];
    alignas (32) float levelGainsChunk[chunkSize];
    auto ms = levelMeanSquare;

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto n = std::min (chunkSize, numSamples - start);

        // Each sample's new term m^2 x 0.001 first, then the recursion
        // ms := term + ms x 0.999 over them.
        const auto* first = block.getChannelPointer (0) + start;
        const auto* second = numChannels > 1 ? block.getChannelPointer (1) + start : nullptr;

        for (int i = 0; i < n; ++i)
        {
            const auto sum = second != nullptr ? first[i] + second[i] : first[i];
            const auto m = (double) (sum * channelShare);
            meanSquares[i] = m * m * 0.001;
        }

        ms = quenta::runOnePole (meanSquares, n, ms, 0.999);

        if (target <= 0.0f)
        {
            // Any level is above a silent target: full strength silences.
            std::fill (levelGainsChunk, levelGainsChunk + n, strength > 0.0f ? 0.0f : 1.0f);
        }
        else
        {
            levelGains (meanSquares, levelGainsChunk, n, 1.0f / (target * target), strength, lossLimit);
        }

        for (int ch = 0; ch < numChannels; ++ch)
            applyLevel (block.getChannelPointer ((size_t) ch) + start, levelGainsChunk, n, knee, width, ceiling);
    }

    levelMeanSquare = ms;
}
