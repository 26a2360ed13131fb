/*
 * Tests how the EQ stage takes biquad coefficient sets through handOver. A handed-over set waits
 * as pending, is adopted at the start of a later process call, and is cross-faded in linearly over
 * 45 ms, which is 2160 samples at 48 kHz. Most tests use one-coefficient sets that act as plain
 * gains, so on a constant input the fade shows as a ramp. Other tests pin down what happens when a
 * second set arrives during a fade, when the hand-over lock is busy, when more than eight sets are
 * given, and when the stage is prepared again at the same or another rate.
 */
#include "chain/EqStage.h"
#include "support/StageTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quenta::test;

namespace
{
constexpr double sampleRate = 48000.0;

// A biquad that is a plain gain makes the cross-fade visible sample by sample.
BiquadCoefficients gainSet (float gain)
{
    return { gain, 0.0f, 0.0f, 0.0f, 0.0f };
}

void fillConstant (juce::AudioBuffer<float>& buffer, float value)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value, buffer.getNumSamples());
}

// Runs 0.2 s of a 0.25 sine in 480-sample blocks and reads the RMS of the second half, after any
// 2160-sample fade has finished. The call advances the stage, so a set handed over just before it
// fades in during the first half.
float sineGainDb (EqStage& eq, double frequency)
{
    juce::AudioBuffer<float> buffer (2, 9600);
    fillSine (buffer, 0, frequency, sampleRate, 0.25f);
    fillSine (buffer, 1, frequency, sampleRate, 0.25f);
    processInBlocks (buffer, 480, [&] (const auto& block) { eq.process (block); });
    return gainToDb (rms (buffer, 0, 4800, 4800) / (0.25f / std::sqrt (2.0f)));
}
} // namespace

TEST (EqStage, PassesAudioUnchangedUntilTheFirstHandOver)
{
    EqStage eq;
    // A set handed over before preparation is dropped by it.
    const auto boost = gainSet (2.0f);
    eq.handOver (&boost, 1);
    eq.prepare (stageSpec (sampleRate, 512, 2));
    // Preparing leaves nothing pending and no band signature, so the output below must equal the
    // input bit for bit.
    EXPECT_FALSE (eq.pendingFlag.load());
    EXPECT_TRUE (eq.bandSignature.get().isEmpty());

    juce::AudioBuffer<float> buffer (2, 2048), original;
    fillNoise (buffer, 0.7f);
    original.makeCopyOf (buffer);
    processInBlocks (buffer, 512, [&] (const auto& block) { eq.process (block); });

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));
}

TEST (EqStage, CrossFadesToANewSetOver45Milliseconds)
{
    EqStage eq;
    eq.prepare (stageSpec (sampleRate, 512, 2));
    const auto boost = gainSet (2.0f);
    eq.handOver (&boost, 1);

    const int fadeSamples = (int) (sampleRate * 0.045); // 2160
    // Fade progress per sample: at sample n the output is 1 + min(1, n/2160), blending the flat
    // path at gain 1 into the new gain of 2.
    const auto step = 1.0 / (sampleRate * 0.045);
    juce::AudioBuffer<float> buffer (2, 512);

    for (int blockIndex = 0; blockIndex < 6; ++blockIndex)
    {
        fillConstant (buffer, 1.0f);
        eq.process (juce::dsp::AudioBlock<float> (buffer));

        for (int i = 0; i < 512; ++i)
        {
            const auto n = blockIndex * 512 + i;
            const auto f = std::min (1.0, n * step);
            // The tolerance allows for the fade position drifting as it steps in float. Channel 1
            // must match channel 0 exactly.
            ASSERT_NEAR (buffer.getSample (0, i), 1.0 + f, 2.0e-4) << "sample " << n;
            ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i));
        }
    }

    EXPECT_FALSE (eq.isCrossFading());
    EXPECT_EQ (eq.getNumActiveFilters(), 1);
    // Six 512-sample blocks (3072 samples) outlast the fade, so the fade is sure to have ended.
    EXPECT_GT (6 * 512, fadeSamples);
}

TEST (EqStage, ASecondSetWaitsForTheRunningFade)
{
    EqStage eq;
    eq.prepare (stageSpec (sampleRate, 480, 1));
    const auto two = gainSet (2.0f), three = gainSet (3.0f);
    juce::AudioBuffer<float> buffer (1, 480);

    eq.handOver (&two, 1);
    fillConstant (buffer, 1.0f);
    eq.process (juce::dsp::AudioBlock<float> (buffer)); // fade to 2 begins
    // Handed over while the first fade runs: it must stay pending rather than restart the fade.
    eq.handOver (&three, 1);

    // 2160 fade samples = 4.5 blocks of 480: the first fade ends inside block 4.
    for (int blockIndex = 1; blockIndex < 5; ++blockIndex)
    {
        fillConstant (buffer, 1.0f);
        eq.process (juce::dsp::AudioBlock<float> (buffer));
        EXPECT_TRUE (eq.pendingFlag.load()) << "block " << blockIndex;
    }

    EXPECT_NEAR (buffer.getSample (0, 479), 2.0f, 1.0e-6f);
    EXPECT_FALSE (eq.isCrossFading());

    // The waiting set is adopted by the next block and fades from 2 to 3.
    fillConstant (buffer, 1.0f);
    eq.process (juce::dsp::AudioBlock<float> (buffer));
    EXPECT_FALSE (eq.pendingFlag.load());
    // The new fade starts from the settled 2 and reaches 2 + 479/2160 ≈ 2.222 at the block's last
    // sample.
    EXPECT_NEAR (buffer.getSample (0, 0), 2.0f, 1.0e-6f);
    EXPECT_NEAR (buffer.getSample (0, 479), 2.0f + 479.0f / 2160.0f, 2.0e-4f);

    // Five more blocks bring the fade to 2880 samples, past 2160, so the output settles at 3.
    for (int blockIndex = 0; blockIndex < 5; ++blockIndex)
    {
        fillConstant (buffer, 1.0f);
        eq.process (juce::dsp::AudioBlock<float> (buffer));
    }

    EXPECT_NEAR (buffer.getSample (0, 479), 3.0f, 1.0e-6f);
}

TEST (EqStage, BusyHandOverLockDefersTheSetWithoutWaiting)
{
    EqStage eq;
    eq.prepare (stageSpec (sampleRate, 256, 1));
    const auto two = gainSet (2.0f);
    eq.handOver (&two, 1);

    juce::AudioBuffer<float> buffer (1, 256);
    {
        // Holding the lock here, as a writer would, makes process find it busy. Process must not
        // wait for it; it must keep running the current filters and leave the set pending.
        const juce::SpinLock::ScopedLockType heldByWriter (eq.handoverLock);
        fillConstant (buffer, 1.0f);
        eq.process (juce::dsp::AudioBlock<float> (buffer));
        EXPECT_EQ (buffer.getSample (0, 255), 1.0f);
        EXPECT_TRUE (eq.pendingFlag.load());
    }

    fillConstant (buffer, 1.0f);
    eq.process (juce::dsp::AudioBlock<float> (buffer));
    EXPECT_FALSE (eq.pendingFlag.load());
    // Once the lock is free, the set is adopted and fades in: the last of 256 samples reaches 1 +
    // 255/2160 ≈ 1.118.
    EXPECT_GT (buffer.getSample (0, 255), 1.1f);
}

TEST (EqStage, FiltersRunInSeriesAndAnEmptyListFadesBackToFlat)
{
    EqStage eq;
    eq.prepare (stageSpec (sampleRate, 480, 2));

    // Eight 1 dB gains in series (a ninth is dropped), then a real shelf.
    std::vector<BiquadCoefficients> sets (9, gainSet (std::pow (10.0f, 1.0f / 20.0f)));
    eq.handOver (sets);
    EXPECT_EQ (eq.pendingCoefficients.numSets, 8);
    // The first half of sineGainDb's run absorbs the fade, so the second half shows the full 8 dB.
    EXPECT_NEAR (sineGainDb (eq, 1000.0), 8.0f, 0.01f);

    eq.handOver ({ BiquadCoefficients::highShelf (sampleRate, 2000.0, 6.0) });
    // A +6 dB high shelf at 2 kHz is near its full boost at 15 kHz and near 0 dB at 60 Hz.
    EXPECT_NEAR (sineGainDb (eq, 15000.0), 6.0f, 0.1f);
    EXPECT_NEAR (sineGainDb (eq, 60.0), 0.0f, 0.05f);

    // An empty list still counts as a hand-over: it fades to flat and ends with no filters active.
    eq.handOver (std::vector<BiquadCoefficients> {});
    EXPECT_NEAR (sineGainDb (eq, 15000.0), 0.0f, 0.001f);
    EXPECT_EQ (eq.getNumActiveFilters(), 0);
}

// A 3000-sample block holds the whole 2160-sample fade. A stage prepared for 64 samples must give
// the same samples as one prepared for 4096.
TEST (EqStage, BlocksLongerThanPreparedFadeLikeShortOnes)
{
    EqStage small, large;
    small.prepare (stageSpec (sampleRate, 64, 2));
    large.prepare (stageSpec (sampleRate, 4096, 2));

    const auto shelf = BiquadCoefficients::highShelf (sampleRate, 3000.0, -4.0);
    small.handOver (&shelf, 1);
    large.handOver (&shelf, 1);

    juce::AudioBuffer<float> a (2, 3000), b;
    fillNoise (a, 0.5f);
    b.makeCopyOf (a);
    small.process (juce::dsp::AudioBlock<float> (a));
    large.process (juce::dsp::AudioBlock<float> (b));

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << i;
}

TEST (EqStage, APrepareAtTheSameRateKeepsTheFiltersAndAtAnotherStartsFromTheNextSet)
{
    // Prepared again for another buffer, the EQ plays on with its set (a
    // set still fading in is the one kept); at another rate its filters no
    // longer hold and it is flat until the set made for that rate, which
    // can be in force from the first block.
    EqStage eq;
    eq.prepare (stageSpec (sampleRate, 480, 1));
    const auto two = gainSet (2.0f), three = gainSet (3.0f);
    juce::AudioBuffer<float> buffer (1, 480);
    eq.handOver (&two, 1);
    for (int b = 0; b < 6; ++b)
    {
        fillConstant (buffer, 1.0f);
        eq.process (juce::dsp::AudioBlock<float> (buffer));
    }
    eq.handOver (&three, 1);
    fillConstant (buffer, 1.0f);
    eq.process (juce::dsp::AudioBlock<float> (buffer));
    // After 480 of the 2160 fade samples, the set of 3 is still fading in.
    ASSERT_TRUE (eq.isCrossFading());

    // Same rate, new block size: the fade is dropped and the set that was fading in (3) is in
    // force from the first sample.
    eq.prepare (stageSpec (sampleRate, 128, 1));
    fillConstant (buffer, 1.0f);
    eq.process (juce::dsp::AudioBlock<float> (buffer));
    EXPECT_FALSE (eq.isCrossFading());
    EXPECT_NEAR (buffer.getSample (0, 0), 3.0f, 1.0e-6f);

    // At twice the rate the stage must run flat with no filters.
    eq.prepare (stageSpec (2.0 * sampleRate, 128, 1));
    fillConstant (buffer, 1.0f);
    eq.process (juce::dsp::AudioBlock<float> (buffer));
    EXPECT_EQ (buffer.getSample (0, 0), 1.0f);
    EXPECT_EQ (eq.getNumActiveFilters(), 0);

    eq.prepare (stageSpec (sampleRate, 480, 1));
    // startWithNextSet makes the next handed-over set take effect at once, with no fade from flat.
    eq.startWithNextSet();
    eq.handOver (&two, 1);
    fillConstant (buffer, 1.0f);
    eq.process (juce::dsp::AudioBlock<float> (buffer));
    EXPECT_NEAR (buffer.getSample (0, 0), 2.0f, 1.0e-6f);
    EXPECT_FALSE (eq.isCrossFading());

    // Only the set before the first block: a later one fades in as ever.
    eq.handOver (&three, 1);
    fillConstant (buffer, 1.0f);
    eq.process (juce::dsp::AudioBlock<float> (buffer));
    EXPECT_TRUE (eq.isCrossFading());
}
