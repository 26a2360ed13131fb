// What the render frame measures beyond the levels: the output's crest and
// brightness, the input's brightness, DC offset and onsets, the song map's
// floor, activity and range, the host's tempo, and the gains a prepare seeds
// from a settled map.
#include "chain/InputAnalysis.h"
#include "chain/OutputMeters.h"
#include "chain/SongMap.h"
#include "support/ProcessorHarness.h"
#include "support/StageTestSignals.h"

#include <gtest/gtest.h>

#include <complex>

using namespace quenta::test;

namespace
{
constexpr double rate = 48000.0;

// One of the test shapes, two channels, at the given peak.
juce::AudioBuffer<float> shape (const char* kind, int length, float peakLevel)
{
    juce::AudioBuffer<float> buffer (2, length);
    const std::string name (kind);
    if (name == "noise")
    {
        fillNoise (buffer, peakLevel, 5);
        return buffer;
    }
    const double hz = name == "low sine" ? 60.0 : name == "high sine" ? 12000.0 : 100.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
        {
            const auto s = std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);
            buffer.setSample (ch, i, peakLevel * (float) (name == "square" ? (s >= 0.0 ? 1.0 : -1.0) : s));
        }
    return buffer;
}

// Brightness is the level of what a 0.15-per-sample one-pole low-pass leaves
// out, against the whole: for a sine, the residual's gain at its frequency,
// |0.85 (1 - z^-1) / (1 - 0.85 z^-1)|.
float sineBrightnessDb (double hz)
{
    const auto z = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * hz / rate);
    return (float) (20.0 * std::log10 (std::abs (0.85 * (1.0 - z) / (1.0 - 0.85 * z))));
}

template <typename Measure>
void inBlocks (const juce::AudioBuffer<float>& buffer, int block, Measure&& measure)
{
    for (int start = 0; start < buffer.getNumSamples(); start += block)
    {
        const int n = std::min (block, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> part (2, n);
        for (int ch = 0; ch < 2; ++ch)
            part.copyFrom (ch, 0, buffer, ch, start, n);
        measure (part, n);
    }
}
} // namespace

TEST (FrameMeters, OutputCrestAndBrightnessDescribeTheShape)
{
    struct Case
    {
        const char* kind;
        float crestDb, crestTolerance;
        float brightnessAbove, brightnessBelow;
    };
    const Case cases[] {
        { "square", 0.0f, 0.05f, -40.0f, -10.0f },
        { "low sine", 3.01f, 0.1f, sineBrightnessDb (60.0) - 0.3f, sineBrightnessDb (60.0) + 0.3f },
        { "high sine", 3.01f, 0.2f, sineBrightnessDb (12000.0) - 0.3f, sineBrightnessDb (12000.0) + 0.3f },
        { "noise", 4.77f, 0.5f, -6.0f, 3.0f }, // a uniform peak over its RMS, bright throughout
    };

    for (const auto& c : cases)
    {
        OutputMeters meters;
        meters.reset();
        inBlocks (shape (c.kind, 96000, 0.5f), 512, [&] (const auto& part, int n) { meters.measure (part, n); });
        EXPECT_NEAR (meters.outputCrestDb.load(), c.crestDb, c.crestTolerance) << c.kind;
        EXPECT_GT (meters.outputBrightnessDb.load(), c.brightnessAbove) << c.kind;
        EXPECT_LT (meters.outputBrightnessDb.load(), c.brightnessBelow) << c.kind;
    }
}

TEST (FrameMeters, InputBrightnessIsWhatTheLowPassLeavesOut)
{
    for (const auto& [kind, hz] : { std::pair { "low sine", 60.0 }, std::pair { "high sine", 12000.0 } })
    {
        InputAnalysis analysis;
        analysis.prepare (rate, 512);
        inBlocks (shape (kind, 96000, 0.5f), 512, [&] (const auto& part, int n) { analysis.analyse (part, n); });
        EXPECT_NEAR (analysis.inputBrightnessDb.load(), sineBrightnessDb (hz), 0.3f) << kind;
    }
}

TEST (FrameMeters, DcOffsetCreepsUpAtItsSlowRate)
{
    struct Case
    {
        float dc;
        int blocks;
    };
    for (const auto& c : { Case { 0.1f, 1 }, Case { 0.1f, 1000 }, Case { -0.25f, 20000 } })
    {
        InputAnalysis analysis;
        analysis.prepare (rate, 64);
        juce::AudioBuffer<float> block (2, 64);
        for (int b = 0; b < c.blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), c.dc, 64);
            analysis.analyse (block, 64);
        }
        // Each block moves the estimate 0.0001 of the way to the block's mean.
        const auto expected = c.dc * (1.0 - std::pow (1.0 - 0.0001, c.blocks));
        EXPECT_NEAR (analysis.inputDcOffset.load(), expected, std::abs (expected) * 1.0e-3 + 1.0e-7) << c.dc << " over " << c.blocks;
    }
}

TEST (FrameMeters, OnsetsAreTheRisesOfTheBrightPartOfTheFrame)
{
    // Silence, a loud high tone, a quieter one, a louder one, then a far
    // louder low tone, a frame each: only rises count, and only above the
    // brightness low-pass (the low tone's level rises, its bright part falls).
    struct Frame
    {
        double hz;
        float amplitude;
    };
    const Frame frames[] { { 0.0, 0.0f }, { 6000.0, 0.5f }, { 6000.0, 0.25f }, { 6000.0, 0.4f }, { 60.0, 0.9f } };
    InputAnalysis analysis;
    analysis.prepare (rate, 512);
    const int length = analysis.frameLength();
    ASSERT_EQ (length, 278); // 5.8 ms
    juce::AudioBuffer<float> block (2, length);
    for (const auto& f : frames)
    {
        block.clear();
        if (f.amplitude > 0.0f)
            for (int ch = 0; ch < 2; ++ch)
                fillSine (block, ch, f.hz, rate, f.amplitude);
        analysis.analyse (block, length);
    }

    ASSERT_EQ (analysis.onsetsWritten(), 5u);
    std::array<float, InputAnalysis::onsetHistory> rises {}, levels {};
    analysis.copyOnsetHistory (rises.data(), levels.data());

    // The bright part of a 6 kHz tone is most of it; of a 60 Hz tone, little.
    EXPECT_EQ (levels[0], 0.0f);
    EXPECT_NEAR (levels[1], 0.125f, 0.125f * 0.2f);
    EXPECT_LT (levels[4], 0.01f * levels[1]);

    EXPECT_EQ (rises[0], 0.0f);
    EXPECT_FLOAT_EQ (rises[1], levels[1]); // out of silence
    EXPECT_EQ (rises[2], 0.0f);            // a fall
    EXPECT_FLOAT_EQ (rises[3], levels[3] - levels[2]);
    EXPECT_EQ (rises[4], 0.0f);            // louder, but not brighter
}

TEST (FrameMeters, TheSongMapsFloorActivityAndRange)
{
    struct Frames
    {
        double meanSquare, smoothed;
        int count;
        bool seeded = true;
    };
    struct Case
    {
        const char* what;
        std::vector<Frames> frames;
        float floorDb, activePercent, rangeDb;
    };
    const Case cases[] {
        { "silence only", { { 0.0, 0.0, 10 } }, -120.0f, 0.0f, 0.0f },
        { "loud then quiet", { { 0.1, 0.1, 30 }, { 1.0e-6, 1.0e-6, 10 } }, -60.0f, 75.0f, 0.0f },
        { "two active levels, 10 dB apart", { { 0.1, 0.1, 10 }, { 0.01, 0.01, 10 } }, -120.0f, 100.0f, 10.0f },
        { "quiet first, loud later", { { 1.0e-4, 1.0e-4, 5 }, { 1.0, 1.0, 15 } }, -120.0f, 100.0f, 40.0f },
        { "a verse 30 dB under the chorus still plays", { { 0.1, 0.1, 20 }, { 1.0e-4, 1.0e-4, 20 } }, -120.0f, 100.0f, 30.0f },
        { "a break 40 dB under it is quiet", { { 0.1, 0.1, 30 }, { 1.0e-5, 1.0e-5, 10 } }, -50.0f, 75.0f, 0.0f },
        // Before the smoothed level has heard its first span it tells quiet
        // from active but is neither the loudest level nor the quietest active one.
        { "a level still seeding", { { 1.0, 1.0, 10, false }, { 0.01, 0.01, 10 }, { 1.0e-7, 0.01, 10 } }, -70.0f,
          66.67f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SongMap map;
        for (const auto& frames : c.frames)
            for (int i = 0; i < frames.count; ++i)
                map.levelFrame ({ frames.meanSquare, frames.smoothed, frames.seeded });

        EXPECT_NEAR (map.mapFloorDb.load(), c.floorDb, 0.01f) << c.what;
        EXPECT_NEAR (map.mapActivePercent.load(), c.activePercent, 0.01f) << c.what;
        EXPECT_NEAR (map.mapDynamicRangeDb.load(), c.rangeDb, 0.01f) << c.what;
    }
}

TEST (FrameMeters, HostTempoIsTakenWhenThePlayHeadReportsOne)
{
    for (double bpm : { 97.0, 0.0 })
    {
        ProcessorHarness h;
        h.playHead.hasPosition = true;
        h.playHead.bpm = bpm;
        h.run (ProcessorHarness::signal (2, 1024, [] (int, int) { return 0.0f; }));
        EXPECT_EQ (h.processor.render().hostBpm.load(), bpm > 0.0 ? 97.0f : 120.0f) << "play head tempo " << bpm;
    }
}

TEST (FrameMeters, APrepareSeedsTheGainsFromASettledMap)
{
    struct Case
    {
        bool settled;
        float heldFaderDb, heldBalanceDb;
        float outputGainDb, hubOffsetDb, balanceAfter;
    };
    const Case cases[] {
        { true, 3.0f, -2.0f, 1.0f, -2.0f, -2.0f },
        { true, 50.0f, 0.0f, 6.0f, 0.0f, 0.0f },      // clamped to +6 dB
        { false, 3.0f, -2.0f, 0.0f, 0.0f, 0.0f },     // an unsettled map holds nothing
    };

    for (const auto& c : cases)
    {
        ProcessorHarness h;
        auto& p = h.processor;
        p.render().songMap.mapSettled = c.settled;
        p.render().mapHeldFd = c.heldFaderDb;
        p.render().mapHeldBal = c.heldBalanceDb;
        p.prepareToPlay (48000.0, 512);

        EXPECT_NEAR (p.render().channelStrip.getOutputGain(), std::pow (10.0f, c.outputGainDb / 20.0f), 1.0e-5f)
            << c.settled << " " << c.heldFaderDb;
        EXPECT_EQ (p.render().channelStrip.getHubOffsetSmoothed(), c.hubOffsetDb);
        EXPECT_EQ (p.render().mapHeldBal.load(), c.balanceAfter);
    }
}
