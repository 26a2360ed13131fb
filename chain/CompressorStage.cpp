#include "chain/CompressorStage.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float settingSmoothing = 0.07f;
constexpr float makeupSmoothing = 0.12f;

// One-pole step that lands exactly on its target once the remaining distance
// is below float resolution, so a settled setting (ratio 1, makeup 0) is exact.
float smoothToward (float current, float target, float amount) noexcept
{
    const auto next = current + (target - current) * amount;
    return std::abs (target - next) <= 1.0e-6f * std::max (1.0f, std::abs (target)) ? target : next;
}
} // namespace

void CompressorStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate;

    envelopes.assign ((size_t) std::max (1, (int) spec.numChannels), 0.0f);
    dryBuffer.setSize (std::max (1, (int) spec.numChannels), std::max (1, (int) spec.maximumBlockSize));
    dryBuffer.clear();

    // The compressor starts from the smoothed threshold and ratio but the
    // written attack and release, as the host may prepare long after the last block.
    const auto savedAttack = currentAttackMs, savedRelease = currentReleaseMs;
    currentAttackMs = attackMs.load (std::memory_order_relaxed);
    currentReleaseMs = releaseMs.load (std::memory_order_relaxed);
    updateBallistics();
    currentAttackMs = savedAttack;
    currentReleaseMs = savedRelease;
}

void CompressorStage::reset() noexcept
{
    std::fill (envelopes.begin(), envelopes.end(), 0.0f);
}

void CompressorStage::updateBallistics() noexcept
{
    thresholdGain = currentThresholdDb < -200.0f ? 0.0f : std::pow (10.0f, currentThresholdDb / 20.0f);
    ratioExponent = 1.0f / std::max (1.0f, currentRatio) - 1.0f;
    attackCoefficient = currentAttackMs < 0.001f ? 0.0f : (float) std::exp (expFactor / currentAttackMs);
    releaseCoefficient = currentReleaseMs < 0.001f ? 0.0f : (float) std::exp (expFactor / currentReleaseMs);
}

void CompressorStage::compress (float* samples, int numSamples, float& envelope) const noexcept
{
    auto env = envelope;
    const auto thr = thresholdGain, exponent = ratioExponent;
    const auto att = attackCoefficient, rel = releaseCoefficient;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = samples[i];
        const auto level = std::abs (x);
        env = level + (env - level) * (level > env ? att : rel);

        if (env > thr && env > 0.0f && exponent != 0.0f)
            samples[i] = x * std::pow (env / thr, exponent);
    }

    envelope = env;
}

void CompressorStage::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (! enabled.load (std::memory_order_relaxed))
        return;

    dirty.store (false, std::memory_order_relaxed);

    currentThresholdDb = smoothToward (currentThresholdDb, thresholdDb.load (std::memory_order_relaxed), settingSmoothing);
    currentRatio = smoothToward (currentRatio, ratio.load (std::memory_order_relaxed), settingSmoothing);
    currentAttackMs = smoothToward (currentAttackMs, attackMs.load (std::memory_order_relaxed), settingSmoothing);
    currentReleaseMs = smoothToward (currentReleaseMs, releaseMs.load (std::memory_order_relaxed), settingSmoothing);
    currentMix = smoothToward (currentMix, mix.load (std::memory_order_relaxed), settingSmoothing);
    updateBallistics();

    const auto numSamples = (int) block.getNumSamples();
    const auto numChannels = std::min ((int) block.getNumChannels(), (int) envelopes.size());
    const auto wet = currentMix;

    if (wet >= 0.999f)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            compress (block.getChannelPointer ((size_t) ch), numSamples, envelopes[(size_t) ch]);
    }
    else
    {
        // The dry copy holds the prepared block; a longer block goes through in
        // slices, which gives the same result as the envelope runs on unbroken.
        const auto capacity = dryBuffer.getNumSamples();
        const auto dryChannels = std::min (numChannels, dryBuffer.getNumChannels());

        for (int ch = 0; ch < dryChannels; ++ch)
        {
            auto* samples = block.getChannelPointer ((size_t) ch);
            auto* dry = dryBuffer.getWritePointer (ch);

            for (int start = 0; start < numSamples; start += capacity)
            {
                const auto count = std::min (capacity, numSamples - start);
                juce::FloatVectorOperations::copy (dry, samples + start, count);
                compress (samples + start, count, envelopes[(size_t) ch]);
                juce::FloatVectorOperations::multiply (samples + start, wet, count);
                juce::FloatVectorOperations::addWithMultiply (samples + start, dry, 1.0f - wet, count);
            }
        }
    }

    const auto oldMakeup = currentMakeupDb;
    currentMakeupDb = smoothToward (oldMakeup, makeupDb.load (std::memory_order_relaxed), makeupSmoothing);

    if (std::max (std::abs (oldMakeup), std::abs (currentMakeupDb)) > 0.0001f)
        applyMakeup (block, oldMakeup, currentMakeupDb);
}

void CompressorStage::applyMakeup (const juce::dsp::AudioBlock<float>& block, float oldDb, float newDb) const noexcept
{
    const auto numSamples = (int) block.getNumSamples();
    const auto numChannels = (int) block.getNumChannels();

    if (numSamples <= 0)
        return;

    auto dbToGain = [] (double db) { return db <= -100.0 ? 0.0 : std::pow (10.0, db / 20.0); };

    if (numSamples == 1 || oldDb == newDb)
    {
        const auto gain = (float) dbToGain (numSamples == 1 ? newDb : oldDb);

        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::multiply (block.getChannelPointer ((size_t) ch), gain, numSamples);

        return;
    }

    // dB_i = old + i / (n - 1) x (new - old): the gain is geometric in i, so a
    // double-precision running product replaces one power per sample.
    const auto stepDb = ((double) newDb - (double) oldDb) / (double) (numSamples - 1);
    const auto stepGain = std::pow (10.0, stepDb / 20.0);
    const auto startGain = std::pow (10.0, (double) oldDb / 20.0);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* samples = block.getChannelPointer ((size_t) ch);
        auto gain = startGain;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto db = (double) oldDb + stepDb * i;
            samples[i] *= db <= -100.0 ? 0.0f : (float) gain;
            gain *= stepGain;
        }
    }
}
