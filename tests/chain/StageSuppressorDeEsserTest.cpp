/*
 * Tests two stages. ProblemZoneSuppressor cuts a tone by a number of dB set by its amount, but
 * only in the band the tone falls in. DeEsser splits the signal into a low and a high band and
 * turns down only the high band by its ratio, limited by its range. sineChangeDb runs a one-second
 * sine through a stage in 512-sample blocks and compares the RMS of the last quarter second with
 * the input sine's RMS. Other tests check when each stage stays idle, that the suppressor gives
 * the same output whatever block size it was prepared for, and how the de-esser's split frequency
 * is clamped and updated only while active.
 */
#include "chain/DeEsser.h"
#include "chain/ProblemZoneSuppressor.h"
#include "support/StageTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quenta::test;

namespace
{
constexpr double sampleRate = 48000.0;

// Output over input level (dB) of a sine through `process`, measured over the
// last quarter second of one second.
template <typename Process>
float sineChangeDb (double frequency, float amplitude, int channels, Process&& process)
{
    juce::AudioBuffer<float> buffer (channels, 48000);
    for (int ch = 0; ch < channels; ++ch)
        fillSine (buffer, ch, frequency, sampleRate, amplitude);

    processInBlocks (buffer, 512, process);
    // Samples 36000 to 47999 are the last quarter second, measured after the stage has settled. A
    // sine of amplitude a has an RMS of a/√2.
    return gainToDb (rms (buffer, 0, 36000, 12000) / (amplitude / std::sqrt (2.0f)));
}
} // namespace

TEST (ProblemZoneSuppressor, CutsAResonanceInItsBellByTheStrength)
{
    struct Case { double frequency; int band; float amount; float expectedCutDb; };

    // A pure tone in a band reads about as loud as the full band: 8 dB over
    // the zero line, times the strength, at most 6 dB.
    for (const auto& c : { Case { 3000.0, 1, 0.25f, 2.0f }, Case { 3000.0, 1, 0.5f, 4.0f },
                           Case { 6500.0, 3, 0.5f, 4.0f }, Case { 2000.0, 0, 1.0f, 6.0f } })
    {
        ProblemZoneSuppressor suppressor;
        suppressor.prepare (stageSpec (sampleRate, 512, 2));
        suppressor.amount = c.amount;

        const auto change = sineChangeDb (c.frequency, 0.3f, 2, [&] (const auto& block) { suppressor.process (block); });
        EXPECT_NEAR (suppressor.getAppliedCutDb (c.band), c.expectedCutDb, 0.4) << c.frequency << " at " << c.amount;
        // The measured drop in output must match the cut the band reports, within 0.5 dB.
        EXPECT_NEAR (change, -c.expectedCutDb, 0.5f) << c.frequency << " at " << c.amount;

        // Even the neighbouring bands hear the tone 9 dB or more down: no cut there.
        for (int other = 0; other < ProblemZoneSuppressor::numBands; ++other)
        {
            if (other != c.band)
            {
                EXPECT_LT (suppressor.getAppliedCutDb (other), 0.05) << "band " << other;
            }
        }
    }
}

TEST (ProblemZoneSuppressor, LeavesToneOutsideItsBandsAndSkipsWhatItCannotTake)
{
    ProblemZoneSuppressor suppressor;
    suppressor.prepare (stageSpec (sampleRate, 512, 2));
    suppressor.amount = 1.0f;
    // A 300 Hz tone falls outside every band, so even at full strength it changes by less than 0.1
    // dB.
    EXPECT_NEAR (sineChangeDb (300.0, 0.3f, 2, [&] (const auto& block) { suppressor.process (block); }), 0.0f, 0.1f);

    // Off below 0.001 and on more than two channels.
    for (const auto& [amount, channels] : { std::pair { 0.0005f, 2 }, std::pair { 1.0f, 3 } })
    {
        ProblemZoneSuppressor idle;
        // Both are prepared for three channels. One gets an amount just under 0.001 and the other
        // a three-channel block, and both must leave channel 0 bit-identical.
        idle.prepare (stageSpec (sampleRate, 512, 3));
        idle.amount = amount;

        juce::AudioBuffer<float> buffer (channels, 1024), original;
        fillSine (buffer, 0, 3000.0, sampleRate, 0.5f);
        original.makeCopyOf (buffer);
        idle.process (juce::dsp::AudioBlock<float> (buffer));

        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ (buffer.getSample (0, i), original.getSample (0, i));
    }
}

TEST (ProblemZoneSuppressor, MonoAndLongBlocksAreProcessed)
{
    ProblemZoneSuppressor prepared, small;
    // One is prepared for 4096-sample blocks and the other for 100-sample blocks, but both get a
    // single 4096-sample mono block. Identical output shows the result does not depend on the
    // prepared block size.
    prepared.prepare (stageSpec (sampleRate, 4096, 1));
    small.prepare (stageSpec (sampleRate, 100, 1));
    prepared.amount = small.amount = 0.7f;

    juce::AudioBuffer<float> a (1, 4096), b;
    fillSine (a, 0, 4500.0, sampleRate, 0.4f);
    b.makeCopyOf (a);
    prepared.process (juce::dsp::AudioBlock<float> (a));
    small.process (juce::dsp::AudioBlock<float> (b));

    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i));

    // A 4500 Hz tone falls in band 2, which must report more than 1 dB of cut.
    EXPECT_GT (prepared.getAppliedCutDb (2), 1.0);
}

TEST (DeEsser, SplitSumsBackToTheInputLevelBelowThreshold)
{
    for (const auto frequency : { 200.0, 7000.0, 15000.0 })
    {
        DeEsser deEsser;
        deEsser.prepare (stageSpec (sampleRate, 512, 2));
        deEsser.settings.update ([] (auto& d) {
            d.active = true;
            // A 0.3 sine peaks well below a 0 dB threshold, so only the band split acts, and its
            // low and high bands must sum back to the input level within 0.02 dB.
            d.thresholdDb = 0.0f;
        });

        EXPECT_NEAR (sineChangeDb (frequency, 0.3f, 2, [&] (const auto& block) { deEsser.process (block); }), 0.0f, 0.02f) << frequency;
    }
}

TEST (DeEsser, TurnsDownOnlyTheHighBandByTheRatioWithinTheRange)
{
    struct Case { double frequency; float thresholdDb, ratio, rangeDb, expectedDb, tolerance; };

    // Split at 1 kHz, so a 5 kHz tone is all high band; a 0.5 sine has a
    // peak envelope of -6 dB.
    for (const auto& c : { Case { 5000.0, -30.0f, 4.0f, 6.0f, -6.0f, 0.15f },    // 18 dB wanted, 6 allowed
                           Case { 5000.0, -12.0f, 2.0f, 20.0f, -3.0f, 0.35f },   // (1 - 1/2) x 6 dB; the 1 ms rise sits a little under the peak
                           Case { 5000.0, -30.0f, 1.0f, 6.0f, 0.0f, 0.05f },     // ratio 1 does nothing
                           Case { 200.0, -30.0f, 4.0f, 6.0f, 0.0f, 0.05f } })    // lows untouched
    {
        DeEsser deEsser;
        deEsser.settings.update ([] (auto& d) { d.frequencyHz = 1000.0f; });
        deEsser.prepare (stageSpec (sampleRate, 512, 2));
        // This set makes the de-esser active with a 1 kHz split and the case's threshold, ratio
        // and range.
        deEsser.settings.publish ({ true, 1000.0f, c.thresholdDb, c.ratio, c.rangeDb });

        EXPECT_NEAR (sineChangeDb (c.frequency, 0.5f, 2, [&] (const auto& block) { deEsser.process (block); }), c.expectedDb, c.tolerance)
            << c.frequency << " Hz, threshold " << c.thresholdDb << ", ratio " << c.ratio;
    }
}

TEST (DeEsser, SplitFrequencyMovesWhileActiveAndIsClamped)
{
    DeEsser deEsser;
    deEsser.settings.update ([] (auto& d) { d.frequencyHz = 300.0f; }); // clamped to 1 kHz at preparation too
    deEsser.prepare (stageSpec (sampleRate, 512, 2));
    // 300 Hz is raised to the 1 kHz lower limit when prepared.
    EXPECT_EQ (deEsser.getSplitFrequency(), 1000.0f);

    // A resting de-esser leaves its filters alone.
    deEsser.settings.update ([] (auto& d) { d.frequencyHz = 8000.0f; });
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    deEsser.process (juce::dsp::AudioBlock<float> (buffer));
    // While inactive, processing does not move the split, even though a new frequency has been
    // set.
    EXPECT_EQ (deEsser.getSplitFrequency(), 1000.0f);

    deEsser.settings.update ([] (auto& d) { d.active = true; });
    deEsser.process (juce::dsp::AudioBlock<float> (buffer));
    // Once active, the next block moves the split to the pending 8000 Hz.
    EXPECT_EQ (deEsser.getSplitFrequency(), 8000.0f);

    deEsser.settings.update ([] (auto& d) { d.frequencyHz = 30000.0f; });
    deEsser.process (juce::dsp::AudioBlock<float> (buffer));
    // The upper limit is 0.45 × 48000 = 21600 Hz.
    EXPECT_FLOAT_EQ (deEsser.getSplitFrequency(), 0.45f * 48000.0f);
}

TEST (DeEsser, InactiveLeavesAudioUntouched)
{
    DeEsser deEsser;
    deEsser.prepare (stageSpec (sampleRate, 256, 2));
    // The threshold is very low but active was never set, so the block must come out
    // bit-identical.
    deEsser.settings.update ([] (auto& d) { d.thresholdDb = -60.0f; });

    juce::AudioBuffer<float> buffer (2, 256), original;
    fillNoise (buffer, 0.8f);
    original.makeCopyOf (buffer);
    deEsser.process (juce::dsp::AudioBlock<float> (buffer));

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));
}
