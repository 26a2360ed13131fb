/*
 * Tests three stereo chain stages against references computed in the test itself. The pan sweep is
 * checked sample by sample against a constant-power pan whose angle follows a 0.15 Hz sine, across
 * a phase wrap, and its stored phase and flags are checked too. The pan law is checked for its
 * fixed gains and its 50 ms linear ramp. The futz filter is checked for how its target depends on
 * section and energy, against a per-sample model of its band-pass, drive and mix glide, and for
 * fading out and then bypassing. Single-channel blocks are left alone by both pan stages.
 */
#include "chain/FutzFilter.h"
#include "chain/PanLaw.h"
#include "chain/PanSweep.h"
#include "support/StageTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quenta::test;

namespace
{
constexpr double sampleRate = 48000.0;

// With a constant 1.0 input, every output sample equals the gain applied to it.
void fillOnes (juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, buffer.getNumSamples());
}
} // namespace

TEST (PanSweep, GlidesAtPointFifteenHertzWithConstantPower)
{
    PanSweep sweep;
    sweep.prepare (stageSpec (sampleRate, 512, 2));

    juce::AudioBuffer<float> buffer (2, 512);
    double phase = 0.0;
    // The phase advance per sample for 0.15 Hz, about 1.96e-5 rad.
    const auto increment = juce::MathConstants<double>::twoPi * 0.15 / sampleRate;

    // Eight seconds: more than one full turn, so the wrap is crossed.
    for (int blockIndex = 0; blockIndex < 750; ++blockIndex)
    {
        fillOnes (buffer);
        sweep.process (juce::dsp::AudioBlock<float> (buffer));

        // Every 51st sample is checked, which gives 11 points per block.
        for (int i = 0; i < 512; i += 51)
        {
            const auto p = phase + increment * i;
            // The angle swings between 0.1π and 0.4π around π/4. Left is cos(a)·√2 and right is
            // sin(a)·√2, so at p = 0 both are 1 and their squares always sum to 2.
            const auto a = (0.6 * std::sin (p) + 1.0) * juce::MathConstants<double>::pi / 4.0;
            ASSERT_NEAR (buffer.getSample (0, i), std::cos (a) * std::sqrt (2.0), 1.0e-4) << blockIndex;
            ASSERT_NEAR (buffer.getSample (1, i), std::sin (a) * std::sqrt (2.0), 1.0e-4) << blockIndex;
            ASSERT_NEAR (buffer.getSample (0, i) * buffer.getSample (0, i) + buffer.getSample (1, i) * buffer.getSample (1, i), 2.0f, 1.0e-4f);
        }

        // The reference phase wraps the same way as the stage's, so the two can be compared after
        // 750 blocks (384000 samples, 1.2 turns).
        phase += increment * 512;
        if (phase > juce::MathConstants<double>::twoPi)
            phase -= juce::MathConstants<double>::twoPi;
    }

    EXPECT_TRUE (sweep.active.load());
    // Depth is never set here, so 0.6 is the value the sweep starts with.
    EXPECT_FLOAT_EQ (sweep.depth.load(), 0.6f);
    EXPECT_NEAR (sweep.phase.load(), phase, 1.0e-6);
    EXPECT_LT (sweep.phase.load(), juce::MathConstants<double>::twoPi);

    // Switched off: the phase is kept for the next time.
    sweep.deactivate();
    EXPECT_FALSE (sweep.active.load());
    EXPECT_NEAR (sweep.phase.load(), phase, 1.0e-6);
}

TEST (PanSweep, MonoBufferIsLeftAlone)
{
    PanSweep sweep;
    sweep.prepare (stageSpec (sampleRate, 64, 1));
    // A non-zero phase shows that a mono block neither advances the sweep nor switches it on.
    sweep.phase = 1.0;

    juce::AudioBuffer<float> buffer (1, 64);
    fillOnes (buffer);
    sweep.process (juce::dsp::AudioBlock<float> (buffer));

    EXPECT_EQ (peak (buffer), 1.0f);
    EXPECT_EQ (sweep.phase.load(), 1.0);
    EXPECT_FALSE (sweep.active.load());
}

TEST (PanLaw, ConstantPowerUnityAtTheCentreRampedOver50Milliseconds)
{
    struct Case { float pan, left, right; };

    // Gains are cos and sin of (pan + 1)·π/4, times √2. Pan 0.5 gives an angle of 3π/8, so
    // 0.3827·√2 = 0.5412 left and 0.9239·√2 = 1.3066 right. Pan 0 gives unity on both sides.
    for (const auto& c : { Case { 0.0f, 1.0f, 1.0f }, Case { -1.0f, std::sqrt (2.0f), 0.0f },
                           Case { 1.0f, 0.0f, std::sqrt (2.0f) }, Case { 0.5f, 0.5412f, 1.3066f } })
    {
        float left = 0.0f, right = 0.0f;
        PanLaw::gainsFor (c.pan, left, right);
        EXPECT_NEAR (left, c.left, 1.0e-4f);
        EXPECT_NEAR (right, c.right, 1.0e-4f);
    }

    PanLaw law;
    // After prepare the gains start at the centre, so this first block ramps from unity toward pan
    // -1.
    law.prepare (stageSpec (sampleRate, 480, 2));
    juce::AudioBuffer<float> buffer (2, 2400);
    fillOnes (buffer);
    law.process (juce::dsp::AudioBlock<float> (buffer), -1.0f);

    // Linear from unity to the new gains over 2400 samples.
    EXPECT_NEAR (buffer.getSample (0, 1199), 1.0f + (std::sqrt (2.0f) - 1.0f) * 0.5f, 1.0e-3f);
    // Halfway, at sample 1199, the right gain has fallen from 1 to 0.5. Sample 2399 ends the
    // 2400-sample (50 ms) ramp and sits exactly on the target.
    EXPECT_NEAR (buffer.getSample (1, 1199), 0.5f, 1.0e-3f);
    EXPECT_NEAR (buffer.getSample (0, 2399), std::sqrt (2.0f), 1.0e-5f);
    EXPECT_NEAR (buffer.getSample (1, 2399), 0.0f, 1.0e-5f);

    // Mono blocks are not panned.
    juce::AudioBuffer<float> mono (1, 64);
    fillOnes (mono);
    law.process (juce::dsp::AudioBlock<float> (mono), 1.0f);
    EXPECT_EQ (peak (mono), 1.0f);
}

TEST (FutzFilter, TargetFollowsTheSectionChoice)
{
    struct Case { bool engaged; float fxFutz; int section; float energy, expected; };

    // Loud parts scale fxFutz by energy (0.8 × 0.25 = 0.2) and quiet parts by its complement (0.8
    // × 0.75 = 0.6). An energy of 1.7 still yields 1.0, and a filter that is not engaged targets
    // 0.
    for (const auto& c : { Case { true, 0.8f, FutzFilter::wholeTake, 0.3f, 0.8f },
                           Case { true, 0.8f, FutzFilter::loudParts, 0.25f, 0.2f },
                           Case { true, 0.8f, FutzFilter::quietParts, 0.25f, 0.6f },
                           Case { true, 1.0f, FutzFilter::loudParts, 1.7f, 1.0f },
                           Case { false, 1.0f, FutzFilter::wholeTake, 0.0f, 0.0f } })
        EXPECT_FLOAT_EQ (FutzFilter::targetFor (c.engaged, c.fxFutz, c.section, c.energy), c.expected) << c.section;
}

TEST (FutzFilter, BandLimitsAndDrivesTheSignalAsItFadesIn)
{
    for (const bool mega : { false, true })
    {
        FutzFilter futz;
        futz.prepare (stageSpec (sampleRate, 256, 2));

        juce::AudioBuffer<float> buffer (2, 9600), original;
        fillNoise (buffer, 0.5f, 5);
        original.makeCopyOf (buffer);
        processInBlocks (buffer, 256, [&] (const auto& block) { futz.process (block, 1.0f, mega); });

        // Mega mode moves the band to 550–3600 Hz and drives harder, with 4 instead of 2.2.
        const auto lowEdge = mega ? 550.0 : 400.0, highEdge = mega ? 3600.0 : 3000.0;
        const auto drive = mega ? 4.0f : 2.2f;
        // One-pole coefficients exp(-2π·f/fs). s1 tracks the signal below lowEdge, so x - s1 is
        // the high-passed part, which s2 then low-passes at highEdge.
        const auto hp = (float) std::exp (-juce::MathConstants<double>::twoPi * lowEdge / sampleRate);
        const auto lp = (float) std::exp (-juce::MathConstants<double>::twoPi * highEdge / sampleRate);
        float mix = 0.0f, s1[2] = {}, s2[2] = {};

        for (int i = 0; i < 9600; ++i)
        {
            // The mix starts at 0 and moves 0.15% of the way to the target before each sample, so
            // the first output is almost all dry.
            mix += (1.0f - mix) * 0.0015f;

            for (int ch = 0; ch < 2; ++ch)
            {
                const auto x = original.getSample (ch, i);
                s1[ch] += (x - s1[ch]) * (1.0f - hp);
                s2[ch] += ((x - s1[ch]) - s2[ch]) * (1.0f - lp);
                // The wet path is the band-passed signal through a tanh drive scaled by 0.9,
                // crossfaded with the dry input by mix.
                ASSERT_NEAR (buffer.getSample (ch, i), mix * 0.9f * std::tanh (drive * s2[ch]) + (1.0f - mix) * x, 1.0e-5f) << mega << " " << i;
            }
        }

        EXPECT_NEAR (futz.getMix(), mix, 1.0e-5f);
    }
}

TEST (FutzFilter, FadesOutWhenTheTargetDropsAndThenStops)
{
    FutzFilter futz;
    futz.prepare (stageSpec (sampleRate, 480, 2));

    juce::AudioBuffer<float> buffer (2, 480);
    // 20 blocks of 480 at target 1 (9600 samples) bring the mix close to 1.
    for (int i = 0; i < 20; ++i)
    {
        fillOnes (buffer);
        futz.process (juce::dsp::AudioBlock<float> (buffer), 1.0f, false);
    }

    const auto before = futz.getMix();
    fillOnes (buffer);
    futz.process (juce::dsp::AudioBlock<float> (buffer), 0.0f, false);
    // One block with target 0 shrinks the mix by a factor of 0.9985^480, about 0.49.
    EXPECT_NEAR (futz.getMix(), before * std::pow (1.0f - 0.0015f, 480.0f), 1.0e-4f);

    // Together, 41 blocks of decay (19680 samples) take the mix far below 0.0001.
    for (int i = 0; i < 40; ++i)
    {
        fillOnes (buffer);
        futz.process (juce::dsp::AudioBlock<float> (buffer), 0.0f, false);
    }

    // Below 0.0001 with a silent target the filter no longer touches the block.
    ASSERT_LT (futz.getMix(), 0.0001f);
    fillOnes (buffer);
    futz.process (juce::dsp::AudioBlock<float> (buffer), 0.0f, false);
    // An exact 1.0 everywhere shows the block is bypassed, not processed with a tiny mix.
    EXPECT_EQ (peak (buffer), 1.0f);
    EXPECT_EQ (buffer.getSample (0, 0), 1.0f);
}
