#include "chain/CompressorStage.h"

#include "chain/FastMath.h"
#include "chain/VectorLanes.h"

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
    envelopeChunk.setSize (std::max (1, (int) spec.numChannels), chunkSize);
    envelopeChunk.clear();

    // The compressor starts from the smoothed threshold and ratio but the
    // written attack and release, as the host may prepare long after the last block.
    const auto& latest = settings.take();
    const auto savedAttack = currentAttackMs, savedRelease = currentReleaseMs;
    currentAttackMs = latest.attackMs;
    currentReleaseMs = latest.releaseMs;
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

QUENTA_VECTOR_KERNEL
void CompressorStage::followEnvelopes (const juce::dsp::AudioBlock<float>& block, int numChannels, int start, int count) noexcept
{
    // The peak envelope of each channel, sample by sample, two channels as
    // two lanes of one vector: env := level + (env - level) x (attack while
    // the level is above the envelope, else release), taken as env x c +
    // level x (1 - c), with 1 - c exact for c >= 1/2. Both moves are made and
    // one taken, so the recursion is one multiply-add and a blend.
    using namespace quenta::lanes;
    const auto att = splat4 (attackCoefficient), rel = splat4 (releaseCoefficient);
    const auto attRest = splat4 (1.0f - attackCoefficient), relRest = splat4 (1.0f - releaseCoefficient);

    for (int ch = 0; ch < numChannels; ch += 2)
    {
        const bool pair = ch + 1 < numChannels;
        const auto* x0 = block.getChannelPointer ((size_t) ch) + start;
        const auto* x1 = pair ? block.getChannelPointer ((size_t) ch + 1) + start : x0;
        auto* e0 = envelopeChunk.getWritePointer (ch);
        auto* e1 = pair ? envelopeChunk.getWritePointer (ch + 1) : e0;
        Float4 env { envelopes[(size_t) ch], pair ? envelopes[(size_t) ch + 1] : envelopes[(size_t) ch], 0.0f, 0.0f };

        for (int i = 0; i < count; ++i)
        {
            const auto level = abs (Float4 { x0[i], x1[i], 0.0f, 0.0f });
            const auto rising = opaque (level * attRest), falling = opaque (level * relRest);
            env = select (level > env, env * att + rising, env * rel + falling);
            e1[i] = env[1];
            e0[i] = env[0];
        }

        envelopes[(size_t) ch] = env[0];

        if (pair)
            envelopes[(size_t) ch + 1] = env[1];
    }
}

namespace
{
// x := gain x x, or wet x gain x x + (1 - wet) x x, with gain := (env /
// threshold)^exponent above the threshold, else 1. With a positive threshold
// the gain is taken as 2^(exponent x (log2 env - log2 threshold)), so that no
// sample divides; a threshold of 0 (every positive envelope above it) keeps
// the quotient's own power.
template <bool positiveThreshold>
forcedinline void compressSamples (float* samples, const float* envelopeValues, int count, float thr, float exponent, float wet) noexcept
{
    namespace fm = quenta::fastmath;
    const auto logThreshold = positiveThreshold ? fm::log2 (thr) : 0.0f;

    auto gainOf = [&] (float env)
    {
        const auto power = positiveThreshold ? fm::exp2 (exponent * (fm::log2 (env) - logThreshold)) : fm::pow (env / thr, exponent);
        return env > thr && env > 0.0f ? power : 1.0f;
    };

    if (wet >= 0.999f)
    {
        for (int i = 0; i < count; ++i)
            samples[i] *= gainOf (envelopeValues[i]);
    }
    else
    {
        const auto dryShare = 1.0f - wet;

        for (int i = 0; i < count; ++i)
        {
            const auto x = samples[i];
            samples[i] = (x * gainOf (envelopeValues[i])) * wet + x * dryShare;
        }
    }
}

QUENTA_VECTOR_KERNEL
void compressChunk (float* samples, const float* envelopeValues, int count, float thr, float exponent, float wet) noexcept
{
    if (thr > 0.0f)
        compressSamples<true> (samples, envelopeValues, count, thr, exponent, wet);
    else
        compressSamples<false> (samples, envelopeValues, count, thr, exponent, wet);
}
} // namespace

void CompressorStage::applyGains (float* samples, const float* envelopeValues, int count, float wet) const noexcept
{
    // gain := (env / threshold)^(1/ratio - 1) above the threshold, else 1;
    // out := wet x gain x x + (1 - wet) x x, or gain x x when fully wet.
    if (ratioExponent == 0.0f)
    {
        if (wet < 0.999f)
            for (int i = 0; i < count; ++i)
                samples[i] = samples[i] * wet + samples[i] * (1.0f - wet);

        return;
    }

    compressChunk (samples, envelopeValues, count, thresholdGain, ratioExponent, wet);
}

void CompressorStage::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto& s = settings.take();

    if (! s.enabled)
        return;

    currentThresholdDb = smoothToward (currentThresholdDb, s.thresholdDb, settingSmoothing);
    currentRatio = smoothToward (currentRatio, s.ratio, settingSmoothing);
    currentAttackMs = smoothToward (currentAttackMs, s.attackMs, settingSmoothing);
    currentReleaseMs = smoothToward (currentReleaseMs, s.releaseMs, settingSmoothing);
    currentMix = smoothToward (currentMix, s.mix, settingSmoothing);
    updateBallistics();

    const auto numSamples = (int) block.getNumSamples();
    const auto numChannels = std::min ((int) block.getNumChannels(), envelopeChunk.getNumChannels());
    const auto wet = currentMix;

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto count = std::min (chunkSize, numSamples - start);
        followEnvelopes (block, numChannels, start, count);

        for (int ch = 0; ch < numChannels; ++ch)
            applyGains (block.getChannelPointer ((size_t) ch) + start, envelopeChunk.getReadPointer (ch), count, wet);
    }

    const auto oldMakeup = currentMakeupDb;
    currentMakeupDb = smoothToward (oldMakeup, s.makeupDb, makeupSmoothing);

    if (std::max (std::abs (oldMakeup), std::abs (currentMakeupDb)) > 0.0001f)
        applyMakeup (block, oldMakeup, currentMakeupDb);
}

QUENTA_VECTOR_KERNEL
void CompressorStage::applyMakeup (const juce::dsp::AudioBlock<float>& block, float oldDb, float newDb) noexcept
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
    // double-precision running product replaces one power per sample; each
    // chunk's gains are made once and serve every channel.
    const auto stepDb = ((double) newDb - (double) oldDb) / (double) (numSamples - 1);
    const auto stepGain = std::pow (10.0, stepDb / 20.0);
    auto gain = std::pow (10.0, (double) oldDb / 20.0);

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto count = std::min (chunkSize, numSamples - start);

        for (int i = 0; i < count; ++i)
        {
            const auto db = (double) oldDb + stepDb * (start + i);
            makeupGains[i] = db <= -100.0 ? 0.0f : (float) gain;
            gain *= stepGain;
        }

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* samples = block.getChannelPointer ((size_t) ch) + start;

            for (int i = 0; i < count; ++i)
                samples[i] *= makeupGains[i];
        }
    }
}
