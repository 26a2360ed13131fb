/*
 * Checks SaturationStage against a sample-by-sample model of its tape, tube and console curves run
 * in series, each blended with the dry signal by a weight that grows with drive. With a nonzero
 * split, only the part above a one-pole low-pass is shaped. Each curve test publishes a set and
 * calls settle before measuring, so the smoothed amount and weights have reached their targets.
 * The remaining tests check that the console curve adds no offset to silence, that switching off
 * fades the amount block by block, and that a stage with no published set leaves audio
 * bit-identical.
 */
#include "chain/SaturationStage.h"
#include "support/StageTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quenta::test;

namespace
{
struct SaturationCase
{
    const char* name;
    // The flags choose which curves run in series, drive scales every curve's weight, and split is
    // the one-pole low-pass coefficient, where 0 shapes the full band.
    bool tape, tube, console;
    float drive, split;
};

// Lets gtest print a case by its name in failure messages and test names.
void PrintTo (const SaturationCase& c, std::ostream* os)
{
    *os << c.name;
}

// Lets the amount and the three weights settle on silence.
void settle (SaturationStage& stage)
{
    juce::AudioBuffer<float> silence (2, 1);
    silence.clear();

    for (int i = 0; i < 400; ++i)
        stage.process (juce::dsp::AudioBlock<float> (silence));

    // The tests rely on reset clearing signal state while keeping the settled amount:
    // SwitchingOffFadesTheAmountOutPerBlock reads an amount of 2 right after settle.
    stage.reset();
}

float referenceCurves (float x, const SaturationCase& c)
{
    if (c.tape)
    {
        // Tape weight is 0.06 per unit of drive, so drive 1 gives 6 % curve and 94 % dry, and
        // drive 1/0.06 gives a fully wet curve; dividing by tanh(1.4) maps an input of 1 to 1.
        const auto w = c.drive * 0.06f;
        x = w * std::tanh (1.4f * x) / std::tanh (1.4f) + (1.0f - w) * x;
    }

    if (c.tube)
    {
        const auto w = c.drive * 0.08f;
        x = w * std::atan (1.56f * x) / std::atan (1.56f) + (1.0f - w) * x;
    }

    if (c.console)
    {
        const auto w = c.drive * 0.1f;
        // The 0.15 offset makes the curve asymmetric. Subtracting tanh(0.15 × 1.72 = 0.258) sends
        // 0 to 0, and dividing by the span up to tanh(1.15 × 1.72 = 1.978) sends 1 to 1.
        x = w * (std::tanh ((x + 0.15f) * 1.72f) - std::tanh (0.258f)) / (std::tanh (1.978f) - std::tanh (0.258f)) + (1.0f - w) * x;
    }

    return x;
}
} // namespace

class SaturationCurves : public ::testing::TestWithParam<SaturationCase> {};

TEST_P (SaturationCurves, ShapeTheSignalAsDescribed)
{
    const auto c = GetParam();
    SaturationStage stage;
    stage.prepare (stageSpec (48000.0, 256, 2));
    stage.settings.publish ({ true, c.tape, c.tube, c.console, c.drive, c.split });
    settle (stage);

    juce::AudioBuffer<float> buffer (2, 2048), original;
    fillSine (buffer, 0, 180.0, 48000.0, 0.9f);
    fillSine (buffer, 1, 3000.0, 48000.0, 0.6f);
    original.makeCopyOf (buffer);
    processInBlocks (buffer, 256, [&] (const auto& block) { stage.process (block); });

    for (int ch = 0; ch < 2; ++ch)
    {
        float lp = 0.0f;

        for (int i = 0; i < 2048; ++i)
        {
            auto x = original.getSample (ch, i);
            float expected;

            if (c.split > 0.0f)
            {
                // One-pole low-pass: with split 0.05, each sample moves lp 5 % of the way toward
                // the input. Only x − lp is shaped, and the lows are added back untouched.
                lp += (x - lp) * c.split;
                expected = referenceCurves (x - lp, c) + lp;
            }
            else
            {
                expected = referenceCurves (x, c);
            }

            // The 2e-5 tolerance leaves room only for float rounding, so the stage must use the
            // same curve constants and series order as referenceCurves.
            ASSERT_NEAR (buffer.getSample (ch, i), expected, 2.0e-5f) << c.name << " ch " << ch << " sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Curves, SaturationCurves, ::testing::Values (
    SaturationCase { "tape", true, false, false, 1.0f, 0.0f },
    SaturationCase { "tapeFullyWet", true, false, false, 1.0f / 0.06f, 0.0f },
    SaturationCase { "tube", false, true, false, 2.0f, 0.0f },
    SaturationCase { "console", false, false, true, 1.5f, 0.0f },
    SaturationCase { "allInSeries", true, true, true, 2.0f, 0.0f },
    SaturationCase { "splitKeepsLowsClean", true, false, true, 2.0f, 0.05f }),
    [] (const ::testing::TestParamInfo<SaturationCase>& param) { return std::string (param.param.name); });

TEST (SaturationStage, ConsoleCurvePassesThroughZeroAndOne)
{
    const auto curve = [] (float x) { return (std::tanh ((x + 0.15f) * 1.72f) - std::tanh (0.258f)) / (std::tanh (1.978f) - std::tanh (0.258f)); };
    EXPECT_NEAR (curve (0.0f), 0.0f, 1.0e-7f);
    EXPECT_NEAR (curve (1.0f), 1.0f, 1.0e-6f);

    SaturationStage stage;
    stage.prepare (stageSpec (48000.0, 64, 1));
    // The console curve runs at drive 2, so its weight is 0.2.
    stage.settings.publish ({ true, false, false, true, 2.0f, 0.0f });
    settle (stage);

    juce::AudioBuffer<float> silence (1, 64);
    silence.clear();
    stage.process (juce::dsp::AudioBlock<float> (silence));
    // Silence must stay exactly zero, which shows the offset is fully cancelled inside the stage
    // as well.
    EXPECT_EQ (peak (silence), 0.0f);
}

TEST (SaturationStage, SwitchingOffFadesTheAmountOutPerBlock)
{
    SaturationStage stage;
    stage.prepare (stageSpec (48000.0, 64, 2));
    stage.settings.publish ({ true, true, false, false, 2.0f, 0.0f });
    settle (stage);
    EXPECT_NEAR (stage.getAmount(), 2.0f, 1.0e-5f);

    // The set changes while the amount sits at 2, and each block after that should scale it by
    // 0.88: 2, then 1.76, then 1.5488, and so on.
    stage.settings.update ([] (auto& st) { st.enabled = false; });
    juce::AudioBuffer<float> buffer (2, 64);
    float expected = stage.getAmount();

    for (int i = 0; i < 5; ++i)
    {
        fillSine (buffer, 0, 100.0, 48000.0, 0.8f);
        stage.process (juce::dsp::AudioBlock<float> (buffer));
        expected *= 0.88f;
        EXPECT_NEAR (stage.getAmount(), expected, 1.0e-5f);
    }

    // Still saturating while it fades: the block differs from its input.
    juce::AudioBuffer<float> original;
    fillSine (buffer, 0, 100.0, 48000.0, 0.8f);
    original.makeCopyOf (buffer);
    stage.process (juce::dsp::AudioBlock<float> (buffer));
    // Sample 10 of a 100 Hz sine at amplitude 0.8 is nonzero, so the faded amount must still bend
    // it.
    EXPECT_NE (buffer.getSample (0, 10), original.getSample (0, 10));
}

TEST (SaturationStage, IdleStageLeavesAudioUntouched)
{
    SaturationStage stage;
    stage.prepare (stageSpec (48000.0, 64, 2));

    juce::AudioBuffer<float> buffer (2, 64), original;
    fillNoise (buffer, 1.0f);
    original.makeCopyOf (buffer);
    stage.process (juce::dsp::AudioBlock<float> (buffer));

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));
}
