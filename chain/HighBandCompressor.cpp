#include "chain/HighBandCompressor.h"

#include "chain/FastMath.h"
#include "chain/VectorLanes.h"

#include <algorithm>
#include <cmath>

namespace
{
// Above the threshold the band's level moves by 1/ratio of the envelope's:
// in power terms g = (threshold / envelope)^((1 - 1/ratio) / 2), which is
// 10^(((threshold dB - level dB) x (1 - 1/ratio)) / 20) without a logarithm
// and a power of ten per sample. A gain of -100 dB or less is silence.
struct BandGain
{
    float thresholdPower;
    float halfSlope;

    BandGain (float thresholdDb, float ratio) noexcept
        : thresholdPower (std::pow (10.0f, thresholdDb / 10.0f)),
          halfSlope (0.5f * (1.0f - 1.0f / std::max (1.0f, ratio)))
    {
    }

    // `power` is the envelope, at least 1e-12.
    float operator() (float power) const noexcept
    {
        namespace fm = quenta::fastmath;
        const auto g = fm::exp2 (halfSlope * fm::log2 (thresholdPower / power));
        const auto reduced = fm::choose (g <= 1.0e-5f, 0.0f, g);
        return fm::choose (power > thresholdPower, reduced, 1.0f);
    }
};
} // namespace

void HighBandCompressor::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    sampleRate.store (rate, std::memory_order_relaxed);

    attack = std::exp (-1.0 / (rate * 0.005));
    release = std::exp (-1.0 / (rate * 0.12));
    fadeStep = (float) (1.0 / std::max (1.0, rate * 0.02));

    const auto& latest = handed.take().settings;
    const auto crossover = LinkwitzRiley4::coefficientsFor (latest.crossoverHz, rate);
    split.prepare (2);
    split.setCoefficients (crossover);
    monoSplit.prepare (1);
    monoSplit.setCoefficients (crossover);

    wet = latest.enabled ? 1.0f : 0.0f;
    reset();
}

void HighBandCompressor::reset() noexcept
{
    split.reset();
    monoSplit.reset();
    envelope = startEnvelope;
}

void HighBandCompressor::publish (const Settings& settings) noexcept
{
    const auto rate = sampleRate.load (std::memory_order_relaxed);
    HandedSet set;
    set.settings = settings;
    set.settings.ratio = std::max (1.0f, settings.ratio);
    set.crossover = LinkwitzRiley4::coefficientsFor (settings.crossoverHz, rate);
    set.sampleRate = rate;
    handed.publish (set);
}

// In passes over slices of the block: the split, the envelope recursion, the
// gains (a loop that vectorises), then the sum. Each sample sees the same
// arithmetic as a single per-sample loop would give it.
QUENTA_VECTOR_KERNEL
void HighBandCompressor::compress (float* left, float* right, int numSamples) noexcept
{
    const auto& settings = handed.inUse().settings;
    const BandGain gainOf (settings.thresholdDb, settings.ratio);
    auto& w = work;

    for (int start = 0; start < numSamples; start += sliceLength)
    {
        const int n = std::min (sliceLength, numSamples - start);
        float* l = left + start;
        float* r = right + start;

        split.processPair (l, r, n, [&w] (int i, quenta::lanes::Float4 lowsAndHighs) {
            w.low[0][i] = lowsAndHighs[0];
            w.low[1][i] = lowsAndHighs[1];
            w.high[0][i] = lowsAndHighs[2];
            w.high[1][i] = lowsAndHighs[3];
        });

        auto env = envelope;
        for (int i = 0; i < n; ++i)
        {
            const auto p = ((double) w.high[0][i] * w.high[0][i] + (double) w.high[1][i] * w.high[1][i]) * 0.5;
            const auto k = p > env ? attack : release;
            env = p * (1.0 - k) + env * k;
            w.power[i] = (float) std::max (env, 1.0e-12);
        }
        envelope = env;

        for (int i = 0; i < n; ++i)
            w.power[i] = gainOf (w.power[i]);

        for (int i = 0; i < n; ++i)
        {
            l[i] = w.low[0][i] + w.power[i] * w.high[0][i];
            r[i] = w.low[1][i] + w.power[i] * w.high[1][i];
        }
    }
}

QUENTA_VECTOR_KERNEL
void HighBandCompressor::compressMono (float* samples, int numSamples) noexcept
{
    const auto& settings = handed.inUse().settings;
    const BandGain gainOf (settings.thresholdDb, settings.ratio);
    auto& w = work;

    for (int start = 0; start < numSamples; start += sliceLength)
    {
        const int n = std::min (sliceLength, numSamples - start);
        float* x = samples + start;
        monoSplit.process (0, x, w.low[0], w.high[0], n);

        auto env = envelope;
        for (int i = 0; i < n; ++i)
        {
            const auto p = (double) w.high[0][i] * w.high[0][i];
            const auto k = p > env ? attack : release;
            env = p * (1.0 - k) + env * k;
            w.power[i] = (float) std::max (env, 1.0e-12);
        }
        envelope = env;

        for (int i = 0; i < n; ++i)
            x[i] = w.low[0][i] + gainOf (w.power[i]) * w.high[0][i];
    }
}

void HighBandCompressor::compressSlice (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numChannels > 1)
        compress (channels[0], channels[1], numSamples);
    else
        compressMono (channels[0], numSamples);
}

void HighBandCompressor::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto rate = sampleRate.load (std::memory_order_relaxed);
    if (handed.takeNewer() && handed.inUse().sampleRate == rate)
    {
        split.setCoefficients (handed.inUse().crossover);
        monoSplit.setCoefficients (handed.inUse().crossover);
    }

    const auto numChannels = std::min (2, (int) block.getNumChannels());
    const auto numSamples = (int) block.getNumSamples();
    const auto target = handed.inUse().settings.enabled ? 1.0f : 0.0f;

    if (numChannels == 0 || numSamples == 0 || (wet == 0.0f && target == 0.0f))
        return;

    float* channels[2] = { block.getChannelPointer (0), numChannels > 1 ? block.getChannelPointer (1) : nullptr };

    if (wet == 1.0f && target == 1.0f)
    {
        compressSlice (channels, numChannels, numSamples);
    }
    else
    {
        // Switching: both signals, the compressed one faded in or out.
        for (int start = 0; start < numSamples; start += fadeSlice)
        {
            const auto count = std::min (fadeSlice, numSamples - start);
            float* slice[2] = { channels[0] + start, numChannels > 1 ? channels[1] + start : nullptr };
            for (int ch = 0; ch < numChannels; ++ch)
                std::copy (slice[ch], slice[ch] + count, dryCopy[ch]);

            compressSlice (slice, numChannels, count);

            auto w = wet;
            for (int i = 0; i < count; ++i)
            {
                w = target > w ? std::min (target, w + fadeStep) : std::max (target, w - fadeStep);
                for (int ch = 0; ch < numChannels; ++ch)
                    slice[ch][i] = dryCopy[ch][i] + w * (slice[ch][i] - dryCopy[ch][i]);
            }
            wet = w;
        }

        // Fully off, the split starts from rest when it is next switched on.
        if (wet == 0.0f)
            reset();
    }

    // A non-finite sample that reached the split would stay in its states and
    // the envelope for good; the stage starts over instead.
    if (! std::isfinite (envelope))
        reset();
}
