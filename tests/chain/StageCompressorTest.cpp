/*
 * Checks the compressor stage against a double-precision reference of its peak envelope follower
 * and gain law, over several settings and a quiet–loud–quiet sine. Further tests pin down single
 * behaviours: bit-exact pass-through at ratio 1 or under the threshold, the per-block glide of the
 * smoothed settings, the decibel ramp of makeup across a block, the disabled path, and output that
 * does not depend on the prepared block size. Each test prepares a fresh stage and writes settings
 * through settings.update. Most then call settle, so the smoothed settings have reached their
 * targets before the measured audio starts; without it, the 7% per-block glide away from the
 * stage's defaults would show in the output.
 */
#include "chain/CompressorStage.h"
#include "support/StageTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace quenta::test;

namespace
{
constexpr double sampleRate = 48000.0;

// One case of the parameterised suite; the instantiation gives the fields by position, so their
// order here fixes what each number means.
struct CompressorSettings
{
    float ratio, attackMs, releaseMs, thresholdDb, mix, makeupDb;
};

// Names the case by its settings, so a failure (and the test's listed name)
// reads as settings rather than as the bytes of the struct.
void PrintTo (const CompressorSettings& s, std::ostream* os)
{
    *os << s.ratio << ":1 attack " << s.attackMs << " ms release " << s.releaseMs << " ms threshold "
        << s.thresholdDb << " dB mix " << s.mix << " makeup " << s.makeupDb << " dB";
}

// Copies all six case fields in one update call; fields the case does not carry, such as enabled,
// keep whatever value the stage has.
void write (CompressorStage& stage, const CompressorSettings& s)
{
    stage.settings.update ([&s] (auto& c) {
        c.ratio = s.ratio;
        c.attackMs = s.attackMs;
        c.releaseMs = s.releaseMs;
        c.thresholdDb = s.thresholdDb;
        c.mix = s.mix;
        c.makeupDb = s.makeupDb;
    });
}

// Lets every smoothed setting reach its target on silence, then clears the envelopes.
void settle (CompressorStage& stage)
{
    // One-sample blocks: the settings glide once per block, so 600 blocks give 600 glide steps for
    // almost no audio, and the 7% glide leaves 0.93^600 (about e^-43) of the starting gap.
    juce::AudioBuffer<float> silence (2, 1);
    silence.clear();

    for (int i = 0; i < 600; ++i)
        stage.process (juce::dsp::AudioBlock<float> (silence));

    // The reference's envelope starts at 0, so the stage's must too.
    stage.reset();
}

// The compressor as a reader of its description would write it, in double precision.
std::vector<double> referenceCompress (const std::vector<double>& input, const CompressorSettings& s)
{
    // Exponent shared by both time constants: -2π·1000/48000 ≈ -0.1309, so a 5 ms attack gives
    // exp(-0.1309/5) ≈ 0.974 per sample and a 100 ms release about 0.9987.
    const auto base = -2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate;
    // Times under 0.001 ms give a coefficient of 0, so the envelope equals the current level; the
    // instant-envelope case relies on this.
    const auto attack = s.attackMs < 0.001 ? 0.0 : std::exp (base / s.attackMs);
    const auto release = s.releaseMs < 0.001 ? 0.0 : std::exp (base / s.releaseMs);
    const auto threshold = std::pow (10.0, s.thresholdDb / 20.0);
    const auto makeup = std::pow (10.0, s.makeupDb / 20.0);
    double env = 0.0;
    std::vector<double> out (input.size());

    for (size_t i = 0; i < input.size(); ++i)
    {
        const auto level = std::abs (input[i]);
        // One-pole peak follower: the attack coefficient applies while the level is above the
        // envelope, the release coefficient while it is below.
        env = level + (env - level) * (level > env ? attack : release);
        // Above the threshold the gain is (env/threshold)^(1/ratio − 1). With threshold −20 dB
        // (0.1), ratio 4 and env 0.9 this is 9^−0.75 ≈ 0.19, which brings 0.9 down to about 0.17.
        // At or under the threshold the gain is exactly 1.
        const auto gain = env < threshold ? 1.0 : std::pow (env / threshold, 1.0 / s.ratio - 1.0);
        // Mix blends the compressed sample with the dry one, and makeup multiplies the sum, so mix
        // 0 leaves a plain makeup gain.
        out[i] = makeup * (s.mix * gain * input[i] + (1.0 - s.mix) * input[i]);
    }

    return out;
}

std::vector<double> burstSignal (int length)
{
    // Quiet, then a loud burst, then quiet again: attack and release both show.
    std::vector<double> x ((size_t) length);

    for (int i = 0; i < length; ++i)
    {
        // With length 24000 the burst covers samples 6000 to 11999 at 0.9, and the rest sits at
        // 0.05, about −26 dB.
        const auto amplitude = (i >= length / 4 && i < length / 2) ? 0.9 : 0.05;
        x[(size_t) i] = amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / sampleRate);
    }

    return x;
}
} // namespace

class CompressorBallistics : public ::testing::TestWithParam<CompressorSettings> {};

TEST_P (CompressorBallistics, FollowsThePeakEnvelopeAndGainLaw)
{
    const auto settings = GetParam();
    CompressorStage stage;
    stage.prepare (stageSpec (sampleRate, 256, 2));
    write (stage, settings);
    settle (stage);

    const int length = 24000;
    const auto input = burstSignal (length);
    const auto expected = referenceCompress (input, settings);

    // Both channels carry the same input, so each channel must match the single reference channel.
    juce::AudioBuffer<float> buffer (2, length);
    for (int i = 0; i < length; ++i)
    {
        buffer.setSample (0, i, (float) input[(size_t) i]);
        buffer.setSample (1, i, (float) input[(size_t) i]);
    }

    // The blocks match the prepared size and the settings are already settled, so only the
    // envelope carries state across block boundaries.
    processInBlocks (buffer, 256, [&] (const auto& block) { stage.process (block); });

    double worst = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            worst = std::max (worst, std::abs (buffer.getSample (ch, i) - expected[(size_t) i]));

    // The tolerance covers the stage's float arithmetic against the double-precision reference.
    EXPECT_LT (worst, 2.0e-5);
}

// The last case has mix 0 and −3 dB makeup, so only the makeup gain acts on the signal.
INSTANTIATE_TEST_SUITE_P (Settings, CompressorBallistics, ::testing::Values (
    CompressorSettings { 4.0f, 5.0f, 100.0f, -20.0f, 1.0f, 0.0f },
    CompressorSettings { 2.0f, 20.0f, 150.0f, -18.0f, 1.0f, 0.0f },
    CompressorSettings { 10.0f, 50.0f, 500.0f, -30.0f, 1.0f, 0.0f },
    CompressorSettings { 3.0f, 0.0005f, 0.0005f, -12.0f, 1.0f, 0.0f },  // instant envelope
    CompressorSettings { 4.0f, 5.0f, 100.0f, -20.0f, 0.5f, 0.0f },      // half dry, half compressed
    CompressorSettings { 4.0f, 5.0f, 100.0f, -20.0f, 0.25f, 6.0f },     // makeup on the sum
    CompressorSettings { 6.0f, 1.0f, 50.0f, -24.0f, 0.0f, -3.0f }));

// Two routes to unity gain: ratio 1 makes the gain exponent 0, and a 0.2 sine never reaches a −10
// dB threshold (about 0.316). In both cases the output must equal the input bit for bit.
TEST (CompressorStage, RatioOneAndSignalsUnderThresholdPassBitExact)
{
    struct Case { float ratio, thresholdDb, amplitude; };

    for (const auto& c : { Case { 1.0f, -40.0f, 0.9f }, Case { 8.0f, -10.0f, 0.2f } })
    {
        CompressorStage stage;
        stage.prepare (stageSpec (sampleRate, 512, 2));
        stage.settings.update ([&c] (auto& st) {
            st.ratio = c.ratio;
            st.thresholdDb = c.thresholdDb;
        });
        // Without settling, the ratio and threshold would still be gliding from the stage's
        // defaults and would compress the 0.9 sine.
        settle (stage);

        juce::AudioBuffer<float> buffer (2, 4096), original;
        fillSine (buffer, 0, 440.0, sampleRate, c.amplitude);
        fillSine (buffer, 1, 660.0, sampleRate, c.amplitude);
        original.makeCopyOf (buffer);

        processInBlocks (buffer, 512, [&] (const auto& block) { stage.process (block); });

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i)) << "ratio " << c.ratio << " sample " << i;
    }
}

// Makeup glides 12% of the remaining gap per block and is ramped linearly in decibels across each
// block. The three blocks go 0 → 0.72 dB, then to 1.354 dB, then to 1.911 dB.
TEST (CompressorStage, MakeupRampsInDecibelsAcrossTheBlockAndGlidesPerBlock)
{
    CompressorStage stage;
    stage.prepare (stageSpec (sampleRate, 512, 1));
    // Ratio 1 keeps the gain law out of the way, so only makeup changes the 0.5 input.
    stage.settings.update ([] (auto& c) { c.ratio = 1.0f; });
    settle (stage);
    stage.settings.update ([] (auto& c) { c.makeupDb = 6.0f; });

    const int n = 512;
    juce::AudioBuffer<float> buffer (1, n);

    double oldDb = 0.0;

    for (int blockIndex = 0; blockIndex < 3; ++blockIndex)
    {
        for (int i = 0; i < n; ++i)
            buffer.setSample (0, i, 0.5f);

        stage.process (juce::dsp::AudioBlock<float> (buffer));
        const auto newDb = oldDb + (6.0 - oldDb) * 0.12;

        for (int i : { 0, 1, n / 3, n / 2, n - 2, n - 1 })
        {
            // Sample i sits at oldDb + i/(n−1)·(newDb − oldDb), so sample 0 still carries the old
            // value and sample n−1 the new one.
            const auto db = oldDb + (double) i / (n - 1) * (newDb - oldDb);
            EXPECT_NEAR (buffer.getSample (0, i), 0.5 * std::pow (10.0, db / 20.0), 2.0e-6) << "block " << blockIndex << " sample " << i;
        }

        EXPECT_NEAR (stage.getCurrentMakeupDb(), newDb, 1.0e-5);
        oldDb = newDb;
    }

    // A one-sample block takes the new value at once.
    buffer.setSize (1, 1);
    buffer.setSample (0, 0, 0.5f);
    stage.process (juce::dsp::AudioBlock<float> (buffer));
    // With n = 1 the ramp has no length, so the single sample takes the new value rather than the
    // old one.
    const auto oneSampleDb = oldDb + (6.0 - oldDb) * 0.12;
    EXPECT_NEAR (buffer.getSample (0, 0), 0.5 * std::pow (10.0, oneSampleDb / 20.0), 2.0e-6);
}

// One 64-sample block moves each setting 7% of the way: the threshold goes from −18 to −18.84 dB
// and the mix from 1 to 0.93. The ratio's default of 2 has no new target and stays put.
TEST (CompressorStage, SettingsGlideSevenPercentPerBlock)
{
    CompressorStage stage;
    stage.prepare (stageSpec (sampleRate, 64, 1));
    stage.settings.update ([] (auto& c) {
        c.thresholdDb = -30.0f;
        c.mix = 0.0f;
    });

    juce::AudioBuffer<float> silence (1, 64);
    silence.clear();
    stage.process (juce::dsp::AudioBlock<float> (silence));

    EXPECT_NEAR (stage.getCurrentThresholdDb(), -18.0f + (-30.0f + 18.0f) * 0.07f, 1.0e-5f);
    EXPECT_NEAR (stage.getCurrentMix(), 1.0f - 0.07f, 1.0e-6f);
    EXPECT_NEAR (stage.getCurrentRatio(), 2.0f, 1.0e-6f);
}

// A disabled stage must pass audio bit for bit and also freeze its glide: the threshold stays at
// its −18 dB default although −60 dB is requested. Once enabled, a single block moves it below
// −18.
TEST (CompressorStage, DisabledStageLeavesAudioAndItsSmoothingAlone)
{
    CompressorStage stage;
    stage.prepare (stageSpec (sampleRate, 128, 2));
    stage.settings.update ([] (auto& c) {
        c.thresholdDb = -60.0f;
        c.enabled = false;
    });

    juce::AudioBuffer<float> buffer (2, 128), original;
    fillNoise (buffer, 0.8f);
    original.makeCopyOf (buffer);
    stage.process (juce::dsp::AudioBlock<float> (buffer));

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 128; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));

    EXPECT_EQ (stage.getCurrentThresholdDb(), -18.0f);

    stage.settings.update ([] (auto& c) { c.enabled = true; });
    stage.process (juce::dsp::AudioBlock<float> (buffer));
    EXPECT_LT (stage.getCurrentThresholdDb(), -18.0f);
}

// A 1000-sample block is ten times what one stage was prepared for and fits the other. Both stages
// must give identical samples, so a block longer than prepared must be processed, mix included,
// exactly like one that fits.
TEST (CompressorStage, BlocksLongerThanPreparedMixLikeShortOnes)
{
    const CompressorSettings settings { 4.0f, 5.0f, 100.0f, -20.0f, 0.5f, 0.0f };
    CompressorStage small, large;
    small.prepare (stageSpec (sampleRate, 100, 2));
    large.prepare (stageSpec (sampleRate, 4096, 2));

    for (auto* stage : { &small, &large })
    {
        write (*stage, settings);
        settle (*stage);
    }

    juce::AudioBuffer<float> a (2, 1000), b;
    fillNoise (a, 0.9f);
    b.makeCopyOf (a);

    small.process (juce::dsp::AudioBlock<float> (a));
    large.process (juce::dsp::AudioBlock<float> (b));

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i));
}
