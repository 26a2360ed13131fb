/*
 * Tests the dynamics stages one behaviour at a time: sines, steps and drum stems go through each
 * stage, and the resulting levels, gains and envelopes are compared with the numbers each stage's
 * law predicts. The vocal rider, transient shaper and kick ducker take settings through publish or
 * update. The kick ducker, gate and fades also take an argument on every process call: the kick
 * peak, or the noise floor in decibels, which each run holds fixed. The stages keep state across
 * process calls, so most tests run long buffers in fixed-size blocks and read the settled gain at
 * the end.
 */
#include "chain/CleanFades.h"
#include "chain/GentleGate.h"
#include "chain/KickDucker.h"
#include "chain/TransientShaper.h"
#include "chain/VocalRider.h"
#include "support/StageTestSignals.h"
#include "support/TempoSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quenta::test;

namespace
{
constexpr double sampleRate = 48000.0;

// Puts the same sine on every channel.
juce::AudioBuffer<float> sineBuffer (int channels, int length, double frequency, float amplitude)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        fillSine (buffer, ch, frequency, sampleRate, amplitude);
    return buffer;
}
} // namespace

TEST (VocalRider, RidesTowardTheTargetWithinItsRange)
{
    // The expected gain is target minus input level, held within ±range: −18 − (−30) = 12 is held
    // at 5, and −18 − (−8) = −10 is held at −4. The −50 dB case expects unity instead, as a pause.
    struct Case { float inputRmsDb, targetDb, rangeDb, expectedGainDb; };

    for (const auto& c : { Case { -20.0f, -18.0f, 5.0f, 2.0f },    // inside the range
                           Case { -30.0f, -18.0f, 5.0f, 5.0f },    // held at +range
                           Case { -8.0f, -18.0f, 4.0f, -4.0f },    // held at -range
                           Case { -50.0f, -18.0f, 5.0f, 0.0f } })  // pause: back to unity
    {
        VocalRider rider;
        rider.prepare (stageSpec (sampleRate, 512, 2));
        rider.settings.publish ({ true, c.targetDb, c.rangeDb });

        // 10 s so the 0.8 s gain smoothing (and the slow pause drift) settles.
        const auto amplitude = std::pow (10.0f, c.inputRmsDb / 20.0f) * std::sqrt (2.0f);
        auto buffer = sineBuffer (2, 480000, 300.0, amplitude);
        processInBlocks (buffer, 512, [&] (const auto& block) { rider.process (block); });

        EXPECT_NEAR (gainToDb (rider.getAppliedGain()), c.expectedGainDb, 0.15f) << c.inputRmsDb;
        // Measured over the final 48000 samples from sample 432000, after settling, the output RMS
        // over the input RMS must show the same gain the rider reports.
        EXPECT_NEAR (gainToDb (rms (buffer, 0, 432000, 48000)) - c.inputRmsDb, c.expectedGainDb, 0.15f) << c.inputRmsDb;
    }
}

TEST (VocalRider, DisabledLeavesAudioAlone)
{
    // No settings are published, so the rider's defaults alone must leave a 0.01 sine untouched
    // bit for bit.
    VocalRider rider;
    rider.prepare (stageSpec (sampleRate, 256, 1));
    auto buffer = sineBuffer (1, 256, 300.0, 0.01f);
    juce::AudioBuffer<float> original;
    original.makeCopyOf (buffer);
    rider.process (juce::dsp::AudioBlock<float> (buffer));

    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (buffer.getSample (0, i), original.getSample (0, i));
}

TEST (TransientShaper, LiftsOrSoftensAttacksAndLeavesSteadyToneAlone)
{
    // The onset gain is amount/100 · 12 dB: 100% gives +12 dB, −100% gives −12 dB and 50% gives +6
    // dB.
    struct Case { float amountPercent; float onsetGainDb; };

    for (const auto& c : { Case { 100.0f, 12.0f }, Case { -100.0f, -12.0f }, Case { 50.0f, 6.0f } })
    {
        TransientShaper shaper;
        shaper.prepare (stageSpec (sampleRate, 256, 2));
        shaper.settings.publish ({ true, c.amountPercent });

        // Silence, then a step to 0.25: the fast envelope leads, t saturates at 1.
        juce::AudioBuffer<float> buffer (2, 96000);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, i < 1000 ? 0.0f : 0.25f);

        processInBlocks (buffer, 256, [&] (const auto& block) { shaper.process (block); });

        // A boost shows as the peak reached after the step at sample 1000. A cut is deepest at the
        // very start, so sample 1002 is read instead. Three samples in, the fast follower is about
        // 0.0295 and the slow one about 0.001, so (fast − slow)/slow is far above 1 and t is
        // clamped at 1.
        const auto onsetGain = (c.amountPercent > 0 ? peak (buffer, 1000, 2000) : std::abs (buffer.getSample (0, 1002))) / 0.25f;
        EXPECT_NEAR (gainToDb (onsetGain), c.onsetGainDb, 0.3f) << c.amountPercent;
        // By the end both followers sit at 0.25, so t is 0 and the gain is unity.
        EXPECT_NEAR (buffer.getSample (0, 95999), 0.25f, 1.0e-4f) << c.amountPercent;
    }
}

TEST (KickDucker, DucksTheLowsByTheKickPeakAndDepth)
{
    struct Case { float kickPeak, depth, expectedDuck; };

    // The duck gain is 1 − min(kick/0.15, 1)·depth: a kick of 0.075 at depth 0.5 gives 0.75, and a
    // kick of 0.15 at depth 0.9 gives 0.1.
    for (const auto& c : { Case { 0.0f, 0.5f, 1.0f },       // no kick: lows pass
                           Case { 0.15f, 0.5f, 0.5f },      // full kick level
                           Case { 0.6f, 0.5f, 0.5f },       // clamped at 0.15
                           Case { 0.075f, 0.5f, 0.75f },    // half way
                           Case { 0.15f, 0.9f, 0.1f } })
    {
        // At 50 Hz under a 120 Hz crossover the two Linkwitz-Riley bands are in
        // phase with magnitudes r / (1 + r) (high) and 1 / (1 + r) (low), r = (50/120)^4.
        const auto r = std::pow (50.0f / 120.0f, 4.0f);
        // r = (50/120)^4 ≈ 0.0301. With a duck of 0.5 the 50 Hz level is (0.0301 + 0.5)/1.0301 ≈
        // 0.515, about −5.8 dB.
        const auto expectedLowDb = gainToDb ((r + c.expectedDuck) / (1.0f + r));

        KickDucker ducker;
        ducker.prepare (stageSpec (sampleRate, 512, 2));
        ducker.settings.update ([&c] (auto& k) {
            k.enabled = true;
            k.depth = c.depth;
        });

        auto lows = sineBuffer (2, 48000, 50.0, 0.3f);
        processInBlocks (lows, 512, [&] (const auto& block) { ducker.process (block, c.kickPeak); });
        // The second half of the buffer (samples 24000 on) is read after the duck has settled, and
        // its level is taken against the input sine's RMS, 0.3/√2.
        EXPECT_NEAR (gainToDb (rms (lows, 0, 24000, 24000) / (0.3f / std::sqrt (2.0f))), expectedLowDb, 0.05f) << c.kickPeak << " " << c.depth;
        EXPECT_NEAR (ducker.getDuckGain(), c.expectedDuck, 1.0e-4f);

        // Cleared between runs so the 3 kHz measurement does not start from the state left by the
        // 50 Hz run.
        ducker.reset();
        auto highs = sineBuffer (2, 48000, 3000.0, 0.3f);
        processInBlocks (highs, 512, [&] (const auto& block) { ducker.process (block, c.kickPeak); });
        // 3 kHz lies far above the 120 Hz crossover, so almost all of it is in the high band and
        // passes at 0 dB however deep the duck.
        EXPECT_NEAR (gainToDb (rms (highs, 0, 24000, 24000) / (0.3f / std::sqrt (2.0f))), 0.0f, 0.05f);
    }
}

TEST (KickDucker, AttacksInFiveMillisecondsAndReleasesWithItsCoefficient)
{
    KickDucker ducker;
    ducker.prepare (stageSpec (sampleRate, 480, 1));
    ducker.settings.update ([] (auto& k) {
        k.enabled = true;
        k.depth = 1.0f;
        k.releaseCoefficient = 0.9995f;
    });

    juce::AudioBuffer<float> buffer (1, 480);
    buffer.clear();
    ducker.process (juce::dsp::AudioBlock<float> (buffer), 0.15f);
    // A kick of 0.15 at depth 1 targets a duck gain of 0. With a 5 ms attack, 480 samples are two
    // time constants, so the gain ends at e^−2 ≈ 0.135.
    EXPECT_NEAR (ducker.getDuckGain(), std::exp (-480.0 / (sampleRate * 0.005)), 1.0e-4);

    for (int i = 0; i < 20; ++i)
        ducker.process (juce::dsp::AudioBlock<float> (buffer), 0.15f);

    const auto ducked = ducker.getDuckGain();
    ducker.process (juce::dsp::AudioBlock<float> (buffer), 0.0f);
    // Twenty more blocks leave the duck near 0. One kick-free block of 480 samples keeps
    // 0.9995^480 ≈ 0.787 of the gap, so the gain lands near 0.213.
    EXPECT_NEAR (ducker.getDuckGain(), 1.0f - (1.0f - ducked) * std::pow (0.9995f, 480.0f), 1.0e-4f);
}

TEST (KickDucker, DisabledDuckerPassesAudioUntouched)
{
    KickDucker ducker;
    ducker.prepare (stageSpec (sampleRate, 256, 2));
    auto buffer = sineBuffer (2, 256, 50.0, 0.5f);
    juce::AudioBuffer<float> original;
    original.makeCopyOf (buffer);
    // No settings are written, so the defaults must leave the ducker off: even a kick peak of 1
    // must leave the 50 Hz sine unchanged.
    ducker.process (juce::dsp::AudioBlock<float> (buffer), 1.0f);

    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (buffer.getSample (0, i), original.getSample (0, i));
}

TEST (GentleGate, ThresholdSitsThreeDecibelsOverTheFloor)
{
    // Floors at or below −90 dB give a threshold of 0. Above that, the threshold is floor + 3 dB
    // as a linear gain: −60 dB gives −57 dB ≈ 0.00141.
    EXPECT_EQ (GentleGate::thresholdFor (-120.0f), 0.0f);
    EXPECT_EQ (GentleGate::thresholdFor (-90.0f), 0.0f);
    EXPECT_FLOAT_EQ (GentleGate::thresholdFor (-60.0f), std::pow (10.0f, -57.0f / 20.0f));
    EXPECT_FLOAT_EQ (GentleGate::thresholdFor (-20.0f), std::pow (10.0f, -17.0f / 20.0f));
}

TEST (GentleGate, ClosesOver200MillisecondsAndOpensAtOnce)
{
    GentleGate gate;
    gate.prepare (stageSpec (sampleRate, 480, 2));

    // Under the threshold for 0.2 s: one time constant of closing.
    auto quiet = sineBuffer (2, 9600, 200.0, 0.0005f);
    processInBlocks (quiet, 480, [&] (const auto& block) { gate.process (block, -60.0f); });
    EXPECT_NEAR (gate.getGain(), std::exp (-1.0f), 1.0e-3f);

    // Loud samples open it again (a 200 Hz sine crosses the threshold most of the time).
    auto loud = sineBuffer (2, 48000, 200.0, 0.5f);
    processInBlocks (loud, 480, [&] (const auto& block) { gate.process (block, -60.0f); });
    EXPECT_GT (gate.getGain(), 0.95f);

    // Shut, it opens within a millisecond of a sample over the threshold.
    processInBlocks (quiet, 480, [&] (const auto& block) { gate.process (block, -60.0f); });
    auto step = sineBuffer (2, 48, 200.0, 0.0f);
    // Only channel 0 carries the step, since channel 1 is a zero-amplitude sine, so the gate must
    // respond to the loudest channel.
    for (int i = 0; i < 48; ++i)
        step.setSample (0, i, 0.5f);
    const auto shut = gate.getGain();
    gate.process (juce::dsp::AudioBlock<float> (step), -60.0f);
    EXPECT_LT (shut, 0.5f);
    // To go from about 0.37 to above 0.99 in 48 samples, the remaining gap must shrink by a factor
    // of about 63. So the opening time constant must be under about 12 samples, or 0.24 ms.
    EXPECT_GT (gate.getGain(), 0.99f);

    // With no floor the threshold is 0: any signal keeps it open.
    GentleGate open;
    open.prepare (stageSpec (sampleRate, 480, 2));
    auto faint = sineBuffer (2, 48000, 200.0, 1.0e-6f);
    // With a threshold of 0, every non-zero sample counts as over it.
    processInBlocks (faint, 480, [&] (const auto& block) { open.process (block, -120.0f); });
    EXPECT_GT (open.getGain(), 0.99f);

    gate.bypass();
    EXPECT_EQ (gate.getGain(), 1.0f);
}

TEST (GentleGate, AHitAfterDigitalSilenceKeepsItsAttack)
{
    // A drum stem with digital silence between its hits has no floor to
    // speak of: the threshold is 0, the gate shuts between the hits and each
    // hit opens it again. The first 10 ms of every hit must pass whole.
    constexpr double bpm = 100.0;
    const int length = (int) (4.0 * sampleRate);
    for (const auto parts : { kickDrum, snareDrum })
    {
        const auto stem = drumKit (bpm, length, sampleRate, parts);
        juce::AudioBuffer<float> gated (2, length);
        for (int ch = 0; ch < 2; ++ch)
            gated.copyFrom (ch, 0, stem.data(), length);

        GentleGate gate;
        gate.prepare (stageSpec (sampleRate, 512, 2));
        float lowest = 1.0f;
        processInBlocks (gated, 512, [&] (const auto& block) {
            gate.process (block, -120.0f);
            lowest = std::min (lowest, gate.getGain());
        });

        const auto beat = 60.0 / bpm;
        int hits = 0;
        // Beats are 0.6 s apart: kicks fall at 0, 1.2, 2.4 and 3.6 s and snares at 0.6, 1.8 and
        // 3.0 s. The bound leaves out any hit whose 10 ms window would run past the end.
        for (double at = parts == kickDrum ? 0.0 : beat; at * sampleRate < length - 480; at += 2.0 * beat, ++hits)
        {
            const auto start = (int) std::lround (at * sampleRate);
            double dry = 0.0, wet = 0.0;
            for (int i = start; i < start + 480; ++i)
            {
                dry += (double) stem[(size_t) i] * stem[(size_t) i];
                wet += (double) gated.getSample (0, i) * gated.getSample (0, i);
            }
            // Compares the energy of each hit's first 480 samples (10 ms), gated against dry; it
            // must be within 0.5 dB.
            EXPECT_NEAR (10.0 * std::log10 (wet / dry), 0.0, 0.5) << (parts == kickDrum ? "kick" : "snare") << " at " << at << " s";
        }
        EXPECT_GE (hits, 3);
        // Between the hits it did close.
        EXPECT_LT (lowest, 0.1f);
    }
}

TEST (CleanFades, FadesOutBetweenPartsAndBackInQuickly)
{
    CleanFades fades;
    fades.prepare (stageSpec (sampleRate, 480, 2));

    // Floor -60 dB: threshold -42 dB. Bleed at -60 dB fades out...
    auto bleed = sineBuffer (2, 6 * 48000, 200.0, 0.001f);
    processInBlocks (bleed, 480, [&] (const auto& block) { fades.process (block, -60.0f); });
    EXPECT_LT (fades.getGain(), 0.05f);

    // ...and a part at -6 dB brings it back within a few tens of milliseconds.
    auto part = sineBuffer (2, 48000 / 4, 200.0, 0.5f);
    processInBlocks (part, 480, [&] (const auto& block) { fades.process (block, -60.0f); });
    EXPECT_GT (fades.getGain(), 0.9f);

    // No usable floor: nothing moves and nothing is applied.
    const auto gainBefore = fades.getGain(), envelopeBefore = fades.getEnvelope();
    auto untouched = sineBuffer (2, 480, 200.0, 0.001f);
    juce::AudioBuffer<float> original;
    original.makeCopyOf (untouched);
    // A floor of −90 dB counts as no usable floor: gain, envelope and audio must stay exactly as
    // they were.
    fades.process (juce::dsp::AudioBlock<float> (untouched), -90.0f);
    EXPECT_EQ (fades.getGain(), gainBefore);
    EXPECT_EQ (fades.getEnvelope(), envelopeBefore);
    EXPECT_EQ (untouched.getSample (0, 100), original.getSample (0, 100));

    // bypass puts the gain back to 1 and the envelope back to 0.
    fades.bypass();
    EXPECT_EQ (fades.getGain(), 1.0f);
    EXPECT_EQ (fades.getEnvelope(), 0.0f);
}
