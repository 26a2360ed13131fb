// The spectrum and the meter rail: their steps from a status snapshot and
// what they draw.
#include "editor/MeterRail.h"
#include "editor/SpectrumView.h"
#include "processor/QuentaAudioProcessor.h"
#include "processor/UiSnapshot.h"

#include <gtest/gtest.h>

using quenta::MeterRail;
using quenta::SpectrumView;

namespace
{
struct Views
{
    QuentaAudioProcessor processor;
    quenta::ProcessorActions actions { processor };
};

UiSnapshot snapshot (float rmsDb, float low, float high)
{
    UiSnapshot s;
    s.inputRmsDb = rmsDb;
    s.lowBandEnergy = low;
    s.highBandEnergy = high;
    return s;
}

// Paints a view into a larger image, at (margin, margin), so anything drawn
// outside the view would show in the margin.
juce::Image paintWithMargin (juce::Component& view, int margin)
{
    juce::Image image (juce::Image::ARGB, view.getWidth() + 2 * margin, view.getHeight() + 2 * margin, true);
    juce::Graphics g (image);
    g.setOrigin (margin, margin);
    view.paint (g);
    return image;
}

bool marginIsClear (const juce::Image& image, int margin)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const bool inside = x >= margin && x < image.getWidth() - margin && y >= margin && y < image.getHeight() - margin;
            if (! inside && image.getPixelAt (x, y).getAlpha() != 0)
                return false;
        }
    return true;
}
} // namespace

TEST (SpectrumView, BarsAndSparksFollowTheSeededSequence)
{
    Views v;
    SpectrumView spectrum (v.actions);
    spectrum.setSize (500, 132);
    juce::Random reference (24301);

    // Silence: every target is the floor, the bars sink towards it by 0.12 a
    // step, and only the 96 bar draws are taken from the sequence.
    for (int tick = 0; tick < 3; ++tick)
    {
        spectrum.step (snapshot (-120.0f, 0.5f, 0.5f));
        for (int i = 0; i < 96; ++i)
            reference.nextFloat();
    }
    EXPECT_NEAR (spectrum.bins[0], 0.04f + 0.02f * std::pow (0.88f, 3.0f), 1.0e-6f);
    EXPECT_TRUE (spectrum.sparks.empty());
    EXPECT_EQ (spectrum.rng.nextInt(), reference.nextInt());
    EXPECT_FLOAT_EQ (spectrum.phase, 0.15f);

    // Full level with both bands at a third: targets of up to 1.35 x 1.3, held
    // at 0.95. The bars, then the spark attempts, draw in the Part's order.
    SpectrumView loud (v.actions);
    loud.setSize (500, 132);
    juce::Random sequence (24301);
    std::array<float, 96> bins;
    bins.fill (0.06f);
    std::vector<SpectrumView::Spark> sparks;
    for (int tick = 0; tick < 12; ++tick)
    {
        loud.step (snapshot (0.0f, 1.0f / 3.0f, 0.5f));
        for (int i = 0; i < 96; ++i)
        {
            const float target = std::min (0.95f, 1.35f * (0.7f + 0.6f * sequence.nextFloat()));
            bins[(size_t) i] += (target - bins[(size_t) i]) * (target > bins[(size_t) i] ? 0.5f : 0.12f);
        }
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const int k = sequence.nextInt (96);
            if (bins[(size_t) k] > 0.45f && sequence.nextFloat() < bins[(size_t) k])
            {
                const float vy = -0.6f - 1.4f * sequence.nextFloat();
                const float size = 1.6f + 2.4f * sequence.nextFloat();
                sparks.push_back ({ 12.0f + 476.0f * (float) k / 95.0f, 118.0f - 104.0f * bins[(size_t) k], vy, 1.0f, size });
            }
        }
        for (auto& spark : sparks)
            spark.y += spark.vy, spark.alpha -= 0.03f;
    }
    for (int i = 0; i < 96; ++i)
        EXPECT_NEAR (loud.bins[(size_t) i], bins[(size_t) i], 1.0e-5f) << i;
    ASSERT_EQ (loud.sparks.size(), sparks.size());
    ASSERT_FALSE (sparks.empty());
    for (size_t i = 0; i < sparks.size(); ++i)
    {
        EXPECT_NEAR (loud.sparks[i].x, sparks[i].x, 1.0e-3f);
        EXPECT_NEAR (loud.sparks[i].y, sparks[i].y, 1.0e-3f);
        EXPECT_FLOAT_EQ (loud.sparks[i].vy, sparks[i].vy);
        EXPECT_FLOAT_EQ (loud.sparks[i].size, sparks[i].size);
    }
    for (const float bin : loud.bins)
        EXPECT_LE (bin, 0.95f);
}

TEST (SpectrumView, SparksFadeAndTheNewest160AreKept)
{
    Views v;
    SpectrumView spectrum (v.actions);
    spectrum.setSize (400, 132);
    for (int i = 0; i < 200; ++i)
        spectrum.sparks.push_back ({ (float) i, 50.0f, -1.0f, 1.0f, 2.0f });
    spectrum.step (snapshot (-120.0f, 0.0f, 0.0f));
    ASSERT_EQ (spectrum.sparks.size(), 160u);
    EXPECT_EQ (spectrum.sparks.front().x, 40.0f);
    EXPECT_EQ (spectrum.sparks.back().x, 199.0f);

    // Gone once their alpha reaches 0: at most 34 steps.
    for (int tick = 1; tick < 33; ++tick)
        spectrum.step (snapshot (-120.0f, 0.0f, 0.0f));
    EXPECT_FALSE (spectrum.sparks.empty());
    spectrum.step (snapshot (-120.0f, 0.0f, 0.0f));
    EXPECT_TRUE (spectrum.sparks.empty());
}

TEST (MeterRail, LevelsRiseFastFallSlowAndTheTitleFollowsTheMode)
{
    Views v;
    MeterRail rail (v.actions);
    UiSnapshot s;
    s.inputRmsDb = -20.0f;
    s.inputPeakDb = -10.0f;
    s.compGainReductionDb = 5.0f;
    s.masterBus = true;
    rail.step (s);
    EXPECT_FLOAT_EQ (rail.levels[0], -120.0f + 100.0f * 0.6f);
    EXPECT_FLOAT_EQ (rail.levels[1], -120.0f + 110.0f * 0.6f);
    EXPECT_FLOAT_EQ (rail.gainReduction, 3.0f);
    EXPECT_TRUE (rail.isMaster);

    s.compGainReductionDb = 0.0f;
    s.masterBus = false;
    rail.step (s);
    EXPECT_FLOAT_EQ (rail.gainReduction, 3.0f - 0.3f);
    EXPECT_FALSE (rail.isMaster);

    EXPECT_EQ (MeterRail::peakText (-120.0f), "-120.0");
    EXPECT_EQ (MeterRail::peakText (-6.04f), "-6.0");
    EXPECT_EQ (MeterRail::peakText (0.26f), "0.3");
}

TEST (MeterRail, BarsFillByTheirFractionAndNothingIsDrawnOutsideTheRail)
{
    Views v;
    MeterRail rail (v.actions);
    rail.setSize (212, 132);
    // The rail at 212 x 132: readout 58 high, bars from y 80, 26 high, 60 wide.
    const int y0 = 12 + 58 + 10, bh = 132 - 24 - 58 - 10 - 14, bw = (212 - 24 - 16) / 3;
    const auto litNearTop = [&] (const juce::Image& image, int bar) {
        const auto pixel = image.getPixelAt (12 + bar * (bw + 8) + bw / 2, y0 + 3);
        return pixel.getRed() > 0x80; // red at the top of the track's gradient
    };
    const auto litNearBottom = [&] (const juce::Image& image, int bar) {
        const auto pixel = image.getPixelAt (12 + bar * (bw + 8) + bw / 2, y0 + bh - 3);
        return pixel.getGreen() > 0x80; // green at its bottom
    };

    struct Case { float grDb; bool top, bottom; };
    for (const auto& c : { Case { 12.0f, true, true }, Case { 30.0f, true, true }, Case { 6.0f, false, true },
                           Case { -4.0f, false, false }, Case { 0.0f, false, false } })
    {
        rail.gainReduction = c.grDb;
        rail.levels = { -120.0f, 0.0f };
        const auto image = rail.createComponentSnapshot (rail.getLocalBounds(), false);
        EXPECT_EQ (litNearTop (image, 2), c.top) << c.grDb;
        EXPECT_EQ (litNearBottom (image, 2), c.bottom) << c.grDb;
        EXPECT_FALSE (litNearBottom (image, 0)) << "IN at -120 dB is empty";
        EXPECT_TRUE (litNearTop (image, 1)) << "PK at 0 dB is full";
    }

    // Rails too small for their parts draw nothing outside themselves, and no
    // bar of negative width.
    rail.levels = { 0.0f, 0.0f };
    rail.gainReduction = 20.0f;
    for (const auto size : { juce::Point<int> (212, 24), juce::Point<int> (30, 132), juce::Point<int> (39, 60),
                             juce::Point<int> (5, 5), juce::Point<int> (0, 0) })
    {
        rail.setSize (size.x, size.y);
        EXPECT_TRUE (marginIsClear (paintWithMargin (rail, 40), 40)) << size.toString();
    }
    // A rail 24 high has no room for the readout or the bars: only the frame
    // and the bar labels, no peak number and no lit bar.
    rail.setSize (212, 24);
    const auto flat = paintWithMargin (rail, 0);
    for (int y = 0; y < flat.getHeight(); ++y)
        for (int x = 0; x < flat.getWidth(); ++x)
        {
            const auto pixel = flat.getPixelAt (x, y);
            ASSERT_TRUE (pixel.getBrightness() < 0.8f && pixel.getGreen() < 0xb0) << pixel.toString() << " at " << x << ", " << y;
        }
}

TEST (SpectrumView, ANarrowViewDrawsNothingOutsideItself)
{
    Views v;
    SpectrumView spectrum (v.actions);
    spectrum.setSize (300, 132);
    for (int tick = 0; tick < 30; ++tick)
        spectrum.step (snapshot (0.0f, 0.4f, 0.4f));
    ASSERT_FALSE (spectrum.sparks.empty());
    for (const auto size : { juce::Point<int> (300, 132), juce::Point<int> (20, 132), juce::Point<int> (300, 20),
                             juce::Point<int> (3, 3) })
    {
        spectrum.setSize (size.x, size.y);
        EXPECT_TRUE (marginIsClear (paintWithMargin (spectrum, 60), 60)) << size.toString();
    }
}
