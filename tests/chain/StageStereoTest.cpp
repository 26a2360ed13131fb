/*
 * Tests StereoStage's mid/side processing. Width scales the side signal and, above 1, adds a
 * delayed copy of the mid into the side. A mono-lows filter high-passes only the side, and a shelf
 * lifts or cuts the side's highs. BiquadCoefficients::highShelf is also checked on its own.
 * sideGainDb feeds a pure side signal and measures its level change, and magnitudeDb evaluates a
 * biquad's response directly. Several tests change a set after prepare to confirm the next
 * processed block uses it.
 */
#include "chain/StereoStage.h"
#include "support/StageTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace quenta::test;

namespace
{
constexpr double sampleRate = 48000.0;

// Level change (dB) of a pure side signal (L = -R) at one frequency, measured
// over the second half of one second of audio.
float sideGainDb (StereoStage& stage, double frequency)
{
    // Measuring only the second half of one second lets the filters' start-up transients die away
    // first.
    juce::AudioBuffer<float> buffer (2, 48000);
    fillSine (buffer, 0, frequency, sampleRate, 0.25f);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (1, i, -buffer.getSample (0, i));

    processInBlocks (buffer, 512, [&] (const auto& block) { stage.process (block); });

    juce::AudioBuffer<float> side (1, 24000);
    for (int i = 0; i < 24000; ++i)
        side.setSample (0, i, 0.5f * (buffer.getSample (0, 24000 + i) - buffer.getSample (1, 24000 + i)));

    return gainToDb (rms (side, 0, 0, 24000) / (0.25f / std::sqrt (2.0f)));
}

float magnitudeDb (const BiquadCoefficients& c, double frequency)
{
    // z is e^(−jω), which stands for z⁻¹ on the unit circle, so the lines below compute H = (b0 +
    // b1z⁻¹ + b2z⁻²)/(1 + a1z⁻¹ + a2z⁻²) with a0 normalized to 1.
    const std::complex<double> z = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency / sampleRate);
    const auto num = (double) c.b0 + (double) c.b1 * z + (double) c.b2 * z * z;
    const auto den = 1.0 + (double) c.a1 * z + (double) c.a2 * z * z;
    return (float) (20.0 * std::log10 (std::abs (num / den)));
}
} // namespace

TEST (StereoStage, MonoBlockPassesUnchanged)
{
    StereoStage stage;
    // Every feature is switched on, yet a one-channel block must still come out bit-identical.
    stage.publish ({ true, 100.0f, true, 10000.0f, 2.0f, true, 2.0f });
    stage.prepare (stageSpec (sampleRate, 256, 1));

    juce::AudioBuffer<float> buffer (1, 256), original;
    fillNoise (buffer, 0.5f);
    original.makeCopyOf (buffer);
    stage.process (juce::dsp::AudioBlock<float> (buffer));

    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (buffer.getSample (0, i), original.getSample (0, i));
}

TEST (StereoStage, WidthScalesTheSideAndAddsTheDelayedMidWhenWidening)
{
    for (const auto width : { 0.0f, 0.5f, 1.0f, 1.5f, 2.0f })
    {
        StereoStage stage;
        stage.prepare (stageSpec (sampleRate, 512, 2));
        stage.update ([width] (auto& st) {
            st.widthEnabled = true;
            st.width = width;
        });

        const auto delay = stage.getWidthDelaySamples();
        // 0.018 × 48000 = 864 samples.
        ASSERT_EQ (delay, (int) std::floor (0.018 * sampleRate)); // 18 ms

        juce::AudioBuffer<float> buffer (2, 2048), original;
        fillNoise (buffer, 0.5f, 3);
        original.makeCopyOf (buffer);
        // Blocks of 100 samples make the 864-sample delay cross many block boundaries.
        processInBlocks (buffer, 100, [&] (const auto& block) { stage.process (block); });

        // The delayed mid enters the side only above width 1: width 1.5 adds 0.3 and width 2 adds
        // 0.6. Width 0 collapses both channels to the mid.
        const auto extra = std::max (0.0f, width - 1.0f) * 0.6f;

        for (int i = 0; i < 2048; ++i)
        {
            const auto l = original.getSample (0, i), r = original.getSample (1, i);
            const auto mid = (l + r) * 0.5f;
            // For the first 864 samples the delay line still holds zeros.
            const auto delayedMid = i >= delay ? 0.5f * (original.getSample (0, i - delay) + original.getSample (1, i - delay)) : 0.0f;
            const auto side = extra * delayedMid + width * (l - r) * 0.5f;
            ASSERT_NEAR (buffer.getSample (0, i), mid + side, 1.0e-6f) << "width " << width << " sample " << i;
            ASSERT_NEAR (buffer.getSample (1, i), mid - side, 1.0e-6f) << "width " << width << " sample " << i;
        }
    }
}

TEST (StereoStage, MonoLowsHighPassTheSideOnly)
{
    StereoStage stage;
    stage.update ([] (auto& st) {
        st.monoLows = true;
        st.monoLowsHz = 200.0f;
    });
    stage.prepare (stageSpec (sampleRate, 512, 2));

    EXPECT_LT (sideGainDb (stage, 40.0), -50.0f);     // 4th order, over two octaves down
    // The side is −6 dB at the 200 Hz corner itself, not −3 dB.
    EXPECT_NEAR (sideGainDb (stage, 200.0), -6.0f, 0.2f);
    EXPECT_NEAR (sideGainDb (stage, 5000.0), 0.0f, 0.05f);

    // Mid content is left alone at any frequency.
    stage.reset();
    juce::AudioBuffer<float> buffer (2, 4096), original;
    fillSine (buffer, 0, 40.0, sampleRate, 0.5f);
    // Identical channels have no side at all, so the output must equal the input even at 40 Hz,
    // below the corner.
    fillSine (buffer, 1, 40.0, sampleRate, 0.5f);
    original.makeCopyOf (buffer);
    processInBlocks (buffer, 512, [&] (const auto& block) { stage.process (block); });

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_NEAR (buffer.getSample (ch, i), original.getSample (ch, i), 1.0e-6f);
}

TEST (StereoStage, NewMonoLowCornerReachesTheRenderThreadWithItsSet)
{
    StereoStage stage;
    stage.update ([] (auto& st) {
        st.monoLows = true;
        st.monoLowsHz = 40.0f;
    });
    stage.prepare (stageSpec (sampleRate, 512, 2));
    // With the corner at 40 Hz, a 100 Hz side loses less than 1 dB.
    EXPECT_GT (sideGainDb (stage, 100.0), -1.0f);

    stage.update ([] (auto& st) { st.monoLowsHz = 200.0f; });
    EXPECT_EQ (stage.published().monoLowsHz, 200.0f);
    // After the move to 200 Hz, the same 100 Hz side must drop below −20 dB, which shows the next
    // blocks use the new corner.
    EXPECT_LT (sideGainDb (stage, 100.0), -20.0f);
}

TEST (StereoStage, SideShelfLiftsTheSideHighsAndFollowsEachPublishedSet)
{
    StereoStage stage;
    stage.update ([] (auto& st) {
        st.sideShelf = true;
        st.sideShelfHz = 5000.0f;
        st.sideShelfDb = 6.0f;
    });
    stage.prepare (stageSpec (sampleRate, 512, 2));

    // 18 kHz is far enough above the 5 kHz corner to get nearly the full +6 dB; 100 Hz stays at 0
    // dB.
    EXPECT_NEAR (sideGainDb (stage, 18000.0), 6.0f, 0.3f);
    EXPECT_NEAR (sideGainDb (stage, 100.0), 0.0f, 0.05f);

    stage.update ([] (auto& st) { st.sideShelfDb = -6.0f; });
    EXPECT_NEAR (sideGainDb (stage, 18000.0), -6.0f, 0.3f);

    // Switching the shelf off with a new gain in the same set: the block
    // that sees the switch never runs the new filter.
    stage.update ([] (auto& st) {
        st.sideShelf = false;
        st.sideShelfDb = 12.0f;
    });
    // 0 dB means the switch-off won in that very set: neither the old −6 dB nor the new +12 dB
    // reached the audio.
    EXPECT_NEAR (sideGainDb (stage, 18000.0), 0.0f, 0.05f);
}

TEST (StereoStage, HighShelfCoefficientsMatchTheirGainAtTheEnds)
{
    struct Case { double hz, db; };

    for (const auto& c : { Case { 10000.0, 2.0 }, Case { 2000.0, -6.0 }, Case { 500.0, 12.0 }, Case { 1.0, 3.0 } })
    {
        // The corner is held at 2 Hz or more, so the 1 Hz case builds its shelf at 2 Hz.
        const auto coefficients = BiquadCoefficients::highShelf (sampleRate, std::max (2.0, c.hz), c.db);
        EXPECT_NEAR (magnitudeDb (coefficients, 0.0), 0.0f, 1.0e-3f) << c.hz;
        // The shelf's response must be 0 dB at DC and the full gain at Nyquist (24 kHz).
        EXPECT_NEAR (magnitudeDb (coefficients, sampleRate / 2), (float) c.db, 1.0e-2f) << c.hz;
        if (c.hz >= 100.0) // single precision cannot resolve a 2 Hz midpoint
        {
            // At the corner frequency the response is half the shelf gain in dB.
            EXPECT_NEAR (magnitudeDb (coefficients, c.hz), (float) c.db / 2.0f, 0.05f) << c.hz;
        }
    }

    // -100 dB or less is silence, floored so the filter stays finite.
    const auto silent = BiquadCoefficients::highShelf (sampleRate, 1000.0, -120.0);
    // A −120 dB request is floored, so the coefficients stay finite instead of overflowing.
    EXPECT_TRUE (std::isfinite (silent.b0) && std::isfinite (silent.a1));
}
