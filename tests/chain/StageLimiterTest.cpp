/*
 * Exercises the look-ahead limiter stage. It checks the latency in samples for each sample rate,
 * and that every channel is delayed by exactly that amount when nothing needs limiting. It checks
 * that the output peak never passes the ceiling for hostile signals and block sizes. Further tests
 * show that a lone full-scale sample is already turned down when it leaves, that a zero ceiling
 * gives exact silence, and that a single-channel block is delayed and limited too.
 */
#include "chain/LimiterStage.h"
#include "support/StageTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quenta::test;

TEST (LimiterStage, DelaysByExactlyItsLookAhead)
{
    struct Case { double sampleRate; int lookAhead; };

    // 72 samples at 48 kHz and 144 at 96 kHz are both 1.5 ms. 8 kHz expects 16, and a zero rate
    // expects 66, the same as 44.1 kHz.
    for (const auto& c : { Case { 44100.0, 66 }, Case { 48000.0, 72 }, Case { 96000.0, 144 },
                           Case { 8000.0, 16 }, Case { 0.0, 66 } })
    {
        LimiterStage limiter;
        limiter.prepare (stageSpec (c.sampleRate, 64, 2));
        ASSERT_EQ (limiter.getLatencySamples(), c.lookAhead) << c.sampleRate;
        ASSERT_EQ (LimiterStage::lookAheadFor (c.sampleRate), c.lookAhead);

        // The quiet impulses of 0.25 and -0.5 need no gain reduction, so they must come out
        // unchanged, only shifted. The second channel's impulse at sample 3 checks that each
        // channel is shifted by the same amount.
        juce::AudioBuffer<float> buffer (2, 1000);
        buffer.clear();
        buffer.setSample (0, 0, 0.25f);
        buffer.setSample (1, 3, -0.5f);
        processInBlocks (buffer, 64, [&] (const auto& block) { limiter.process (block); });

        for (int i = 0; i < 1000; ++i)
        {
            EXPECT_EQ (buffer.getSample (0, i), i == c.lookAhead ? 0.25f : 0.0f) << c.sampleRate << " sample " << i;
            EXPECT_EQ (buffer.getSample (1, i), i == c.lookAhead + 3 ? -0.5f : 0.0f) << c.sampleRate << " sample " << i;
        }
    }
}

namespace
{
enum class Signal { fullScaleSquare, loudSquare, boundaryPeaks, singleSample, noiseBursts };

// Writes one of five stereo test signals over the whole buffer. The block size is used only to
// place the boundaryPeaks spikes on block edges.
void fillAdversarial (juce::AudioBuffer<float>& buffer, Signal signal, int blockSize)
{
    const auto n = buffer.getNumSamples();
    buffer.clear();
    // A fixed seed makes the noise bursts the same on every run.
    juce::Random random (7);

    for (int i = 0; i < n; ++i)
    {
        float l = 0.0f, r = 0.0f;

        switch (signal)
        {
            // A square wave with a period of 80 samples at exactly full scale.
            case Signal::fullScaleSquare: l = r = ((i / 40) % 2 == 0) ? 1.0f : -1.0f; break;
            // A square wave with a period of 14 samples, at ±8 on the left and inverted at ±4 on
            // the right, so both channels need heavy reduction.
            case Signal::loudSquare:      l = ((i / 7) % 2 == 0) ? 8.0f : -8.0f; r = -l * 0.5f; break;
            case Signal::boundaryPeaks:
                // Isolated peaks on the last and first samples of blocks, over quiet audio.
                l = 0.05f * (float) std::sin (i * 0.01);
                r = l;
                // On the left the last sample of each block jumps to full scale. On the right the
                // first sample of each block after the first does.
                if (i % blockSize == blockSize - 1) l = 1.0f;
                if (i % blockSize == 0 && i > 0) r = -1.0f;
                break;
            // One full-scale sample in the middle, with silence elsewhere.
            case Signal::singleSample:    l = r = (i == n / 2) ? 1.0f : 0.0f; break;
            case Signal::noiseBursts:
                // The left channel is loud (×4) for the first 300 of every 900 samples and quiet
                // (×0.3) for the rest; the right channel stays quiet.
                l = (random.nextFloat() * 2.0f - 1.0f) * (((i / 300) % 3 == 0) ? 4.0f : 0.3f);
                r = (random.nextFloat() * 2.0f - 1.0f) * 0.3f;
                break;
        }

        buffer.setSample (0, i, l);
        buffer.setSample (1, i, r);
    }
}
} // namespace

TEST (LimiterStage, NeverExceedsItsCeiling)
{
    // 4 ceilings × 5 signals × 4 block sizes gives 80 runs, each with a fresh limiter whose
    // ceiling is set after prepare.
    for (const auto ceiling : { 0.96605f, 1.0f, 0.5f, 0.1f })
        for (const auto signal : { Signal::fullScaleSquare, Signal::loudSquare, Signal::boundaryPeaks,
                                   Signal::singleSample, Signal::noiseBursts })
            for (const auto blockSize : { 1, 17, 64, 512 })
            {
                LimiterStage limiter;
                limiter.prepare (stageSpec (48000.0, blockSize, 2));
                limiter.ceiling = ceiling;

                juce::AudioBuffer<float> buffer (2, 9000);
                fillAdversarial (buffer, signal, blockSize);
                processInBlocks (buffer, blockSize, [&] (const auto& block) { limiter.process (block); });

                ASSERT_LE (peak (buffer), ceiling) << "ceiling " << ceiling << " signal " << (int) signal << " block " << blockSize;
            }
}

TEST (LimiterStage, ReducesASingleFullScaleSampleBeforeItLeaves)
{
    LimiterStage limiter;
    limiter.prepare (stageSpec (48000.0, 256, 2));

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    buffer.setSample (0, 10, 1.0f);
    buffer.setSample (1, 10, 1.0f);
    // A single 256-sample block: at 48 kHz the latency is 72, so the delayed peak at sample 82
    // comes out in the same call.
    limiter.process (juce::dsp::AudioBlock<float> (buffer));

    const auto out = buffer.getSample (0, 10 + limiter.getLatencySamples());
    // A value between 0.9 and 0.96605 means the peak was turned down but not crushed. A gain under
    // 1 shows reduction is still held when the block ends.
    EXPECT_GT (out, 0.9f);
    EXPECT_LT (out, 0.96605f);
    EXPECT_LT (limiter.getGain(), 1.0f);
}

TEST (LimiterStage, ZeroCeilingSilencesWithoutNaN)
{
    LimiterStage limiter;
    limiter.prepare (stageSpec (48000.0, 128, 2));
    limiter.ceiling = 0.0f;

    juce::AudioBuffer<float> buffer (2, 512);
    fillNoise (buffer, 1.0f);
    processInBlocks (buffer, 128, [&] (const auto& block) { limiter.process (block); });

    // ASSERT_EQ against 0 also fails on NaN, since NaN never compares equal.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), 0.0f);
}

TEST (LimiterStage, MonoBlocksAreDelayedAndLimitedToo)
{
    LimiterStage limiter;
    limiter.prepare (stageSpec (48000.0, 128, 1));
    limiter.ceiling = 0.5f;

    // A full-scale 100 Hz sine with a 0.5 ceiling. A peak above 0.4 in the second half shows the
    // signal is limited, not muted.
    juce::AudioBuffer<float> buffer (1, 2048);
    fillSine (buffer, 0, 100.0, 48000.0, 1.0f);
    processInBlocks (buffer, 128, [&] (const auto& block) { limiter.process (block); });

    EXPECT_LE (peak (buffer), 0.5f);
    EXPECT_EQ (buffer.getSample (0, 0), 0.0f);
    EXPECT_GT (peak (buffer, 1024, 1024), 0.4f);
}
