/*
 * Checks the high-band compressor stage by level measurement. Each test publishes settings,
 * prepares the stage and streams a signal through it in blocks. It then compares the output RMS
 * with a kept copy of the input. The cases pin down where compression starts (crossover and
 * threshold) and how much it takes off (ratio). They also check that the two bands recombine
 * without changing the spectrum's level, that a stage never given settings passes audio bit-exact,
 * that switching on crossfades rather than steps, and that mono works.
 */
#include "chain/HighBandCompressor.h"
#include "support/StageTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quenta::test;

namespace
{
// All signal lengths and windows below are turned into samples at this rate, so 0.5 s is 24000
// samples.
constexpr double rate = 48000.0;

// Fields go in the order of the stage's Settings: the leading true switches it on, then come
// crossover in Hz, threshold in dB and ratio. The defaults give 5 kHz, -28 dB and 3:1.
HighBandCompressor::Settings switchedOn (float crossoverHz = 5000.0f, float thresholdDb = -28.0f, float ratio = 3.0f)
{
    return { true, crossoverHz, thresholdDb, ratio };
}

// Output level over input level in dB, over the last `seconds` of the signal.
float levelChangeDb (HighBandCompressor& stage, juce::AudioBuffer<float> signal, double seconds = 0.5, int blockSize = 512)
{
    // The signal is taken by value, so this copy is the untouched input and the caller's buffer is
    // never changed.
    const auto input = signal;
    processInBlocks (signal, blockSize, [&] (const auto& block) { stage.process (block); });
    // Only the tail is measured, so the attack is left out. For a 2 s signal and 0.5 s, count is
    // 24000 and start is 72000. Only channel 0 is compared.
    const int count = (int) (seconds * rate), start = signal.getNumSamples() - count;
    return gainToDb (rms (signal, 0, start, count)) - gainToDb (rms (input, 0, start, count));
}
} // namespace

TEST (HighBandCompressor, TurnsDownOnlyTheBandAboveTheCrossover)
{
    struct Case
    {
        const char* name;
        HighBandCompressor::Settings settings;
        double frequency;
        float amplitude;
        // The accepted window for output level minus input level in dB; a window of ±0.1 dB means
        // the band is left alone.
        float lowestDb, highestDb;
    };
    // A 0.5 sine has a band power of -9 dB (mean) to -6 dB (peak); 19 to 22 dB
    // over a -28 dB threshold, at 3:1 that is 12.7 to 14.7 dB less.
    const Case cases[] {
        { "loud highs compressed by the ratio", switchedOn(), 12000.0, 0.5f, -14.8f, -12.6f },
        { "ratio 1 leaves them", switchedOn (5000.0f, -28.0f, 1.0f), 12000.0, 0.5f, -0.1f, 0.1f },
        { "a ratio under 1 counts as 1", switchedOn (5000.0f, -28.0f, 0.2f), 12000.0, 0.5f, -0.1f, 0.1f },
        { "highs under the threshold pass", switchedOn(), 12000.0, 0.02f, -0.1f, 0.1f },
        { "loud lows pass", switchedOn(), 300.0, 0.9f, -0.1f, 0.1f },
        { "a lower crossover reaches the mids", switchedOn (1500.0f), 4000.0, 0.5f, -14.8f, -12.0f },
        { "a higher one spares them", switchedOn (12000.0f), 3000.0, 0.5f, -0.3f, 0.1f },
    };

    for (const auto& c : cases)
    {
        // A fresh stage per case, so no envelope or filter state carries over. Publishing before
        // prepare means settings given before preparation must still take effect.
        HighBandCompressor stage;
        stage.publish (c.settings);
        stage.prepare (stageSpec (rate, 512, 2));

        // Two seconds of stereo sine, measured over its last half second.
        const auto change = levelChangeDb (stage, stereoSine (c.frequency, c.amplitude, 2.0));
        EXPECT_GE (change, c.lowestDb) << c.name;
        EXPECT_LE (change, c.highestDb) << c.name;
    }
}

TEST (HighBandCompressor, UnderTheThresholdTheBandsSumToAnAllPass)
{
    // No level changes at any frequency, only phase: broadband noise keeps its power.
    HighBandCompressor stage;
    // A 0 dB threshold with noise of amplitude 0.3 keeps both bands under it, so only the
    // crossover split and sum are measured.
    stage.publish (switchedOn (5000.0f, 0.0f));
    stage.prepare (stageSpec (rate, 512, 2));

    juce::AudioBuffer<float> noise (2, (int) rate);
    // Seed 11 makes the noise the same on every run. One second of noise is measured over its last
    // 0.8 s.
    fillNoise (noise, 0.3f, 11);
    EXPECT_NEAR (levelChangeDb (stage, noise, 0.8), 0.0f, 0.05f);
}

TEST (HighBandCompressor, OffItPassesTheAudioUntouched)
{
    HighBandCompressor stage;
    // With nothing published the default settings must leave every sample bit-identical, hence
    // ASSERT_EQ rather than a tolerance.
    stage.prepare (stageSpec (rate, 512, 2));

    auto signal = stereoSine (12000.0, 0.9f, 0.5);
    const auto input = signal;
    processInBlocks (signal, 512, [&] (const auto& block) { stage.process (block); });
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            ASSERT_EQ (signal.getSample (ch, i), input.getSample (ch, i));
}

TEST (HighBandCompressor, SwitchingFadesInsteadOfStepping)
{
    HighBandCompressor stage;
    stage.prepare (stageSpec (rate, 480, 2));
    auto signal = stereoSine (12000.0, 0.5f, 1.0);
    const auto input = signal;

    int blockIndex = 0;
    processInBlocks (signal, 480, [&] (const auto& block) {
        // The settings arrive just before the block starting at sample 9600 (0.2 s) is processed,
        // never inside a block.
        if (blockIndex++ == 20) // switched on at 0.2 s, between blocks
            stage.publish (switchedOn());
        stage.process (block);
    });

    // The first sample after the switch is still the dry one, and the
    // compressed signal has taken over 20 ms later.
    const int switchAt = 20 * 480;
    EXPECT_NEAR (signal.getSample (0, switchAt), input.getSample (0, switchAt), 1.0e-3f);
    // The early window is the 96 samples (2 ms) right after the switch. The late one skips 2400
    // samples (50 ms) and averages the next 4800 (100 ms).
    const auto early = gainToDb (rms (signal, 0, switchAt, 96)) - gainToDb (rms (input, 0, switchAt, 96));
    const auto late = gainToDb (rms (signal, 0, switchAt + 2400, 4800)) - gainToDb (rms (input, 0, switchAt + 2400, 4800));
    EXPECT_GT (early, -1.5f);
    EXPECT_LT (late, -10.0f);
}

TEST (HighBandCompressor, CompressesAMonoBlockOnItsOwn)
{
    HighBandCompressor stage;
    stage.publish (switchedOn());
    // One channel is prepared and processed with the same 12 kHz, 0.5 sine and tail window as the
    // stereo case, so the same -14.8 to -12.6 dB window applies.
    stage.prepare (stageSpec (rate, 512, 1));

    juce::AudioBuffer<float> mono (1, (int) (2.0 * rate));
    fillSine (mono, 0, 12000.0, rate, 0.5f);
    const auto input = mono;
    processInBlocks (mono, 512, [&] (const auto& block) { stage.process (block); });
    const int start = (int) (1.5 * rate), count = (int) (0.5 * rate);
    const auto change = gainToDb (rms (mono, 0, start, count)) - gainToDb (rms (input, 0, start, count));
    EXPECT_GE (change, -14.8f);
    EXPECT_LE (change, -12.6f);
}
