// The vocal clean-up and the pitch corrector as a host meets them: the rule
// engine switches them on, the reported latency follows, and the audio is
// delayed by exactly that much whether the track is processed or not.
#include "chain/ParameterIds.h"
#include "rules/TrackTables.h"
#include "support/ProcessorHarness.h"
#include "support/StageTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using quenta::test::envelopeDelay;
using quenta::test::peakIndex;
using quenta::test::ProcessorHarness;

namespace
{
float instrumentChoice (const char* key)
{
    const auto& keys = quenta::instrumentKeys;
    return (float) std::distance (keys.begin(), std::find_if (keys.begin(), keys.end(), [key] (const char* k) { return std::string (k) == key; }));
}
} // namespace

TEST (VocalLatency, AnImpulseComesOutAtTheReportedLatencyWithTheVocalStagesOn)
{
    struct Case
    {
        const char* name;
        bool cleanVocal, pitch, engaged;
        int inputChannels;
    };
    const Case cases[] {
        { "clean vocal", true, false, true, 2 },
        { "pitch correction", false, true, true, 2 },
        { "both", true, true, true, 2 },
        { "both, on a mono track", true, true, true, 1 },
        { "both, with the track not engaged", true, true, false, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorHarness h (48000.0, 512, c.inputChannels);
        h.setParameter (ParamId::instrument, instrumentChoice ("lead vocals"));
        h.setParameter (ParamId::cleanVocal, c.cleanVocal ? 1.0f : 0.0f);
        h.setParameter (ParamId::pitch, c.pitch ? 1.0f : 0.0f);
        h.processor.timerCallback();
        h.setParameter (ParamId::engage, c.engaged ? 1.0f : 0.0f);

        // Without the demud bell: its ringing after the click is a 300 Hz
        // tone the corrector would move, and a moved pitch has no one delay.
        h.processor.render().stages.vocalCleanup.settings.update ([] (auto& s) { s.demudDb = 0.0f; });

        const auto lookAhead = 72; // 1.5 ms at 48 kHz
        const auto corrector = h.processor.render().stages.pitchCorrector.getShifterLatency();
        const auto expected = lookAhead + (c.cleanVocal ? 1024 : 0) + (c.pitch ? corrector : 0);
        ASSERT_EQ (h.processor.getLatencySamples(), expected);

        const int impulseAt = 20000;
        const auto input = ProcessorHarness::signal (c.inputChannels, impulseAt + expected + 8192,
                                                     [&] (int, int i) { return i == impulseAt ? 0.25f : 0.0f; });
        const auto output = h.run (input);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (peakIndex (output, ch) - impulseAt, expected) << "channel " << ch;
    }
}

// The same while the corrector is shifting: a 226 Hz voice, which it moves
// toward 220 Hz, steps in loudness every 100 ms (never to silence, so that the
// correction holds), and the steps come out on the reported latency.
TEST (VocalLatency, ACorrectedVoiceComesOutOnTheReportedLatency)
{
    for (const auto autoTune : { false, true })
    {
        SCOPED_TRACE (autoTune ? "Auto Tune" : "gentle");
        ProcessorHarness h (48000.0, 512);
        h.setParameter (ParamId::instrument, instrumentChoice ("lead vocals"));
        h.setParameter (ParamId::pitch, 1.0f);
        h.setParameter (ParamId::pitchMode, autoTune ? 1.0f : 0.0f);
        h.processor.timerCallback();

        const int length = 3 * 48000;
        const auto input = ProcessorHarness::signal (2, length, [] (int, int i) {
            return ((i / 4800) % 2 == 0 ? 0.1f : 0.4f) * (float) std::sin (juce::MathConstants<double>::twoPi * 226.0 * i / 48000.0);
        });
        const auto output = h.run (input);

        const auto& corrector = h.processor.render().stages.pitchCorrector;
        // The gentle mode withholds part of the correction.
        EXPECT_LT (corrector.getTargetRatio(), 0.99f);
        const auto latency = h.processor.getLatencySamples();
        ASSERT_EQ (latency, 72 + corrector.getShifterLatency());
        EXPECT_NEAR (envelopeDelay (input.getReadPointer (0), output.getReadPointer (0), length, 24000, latency), latency, 48);
    }
}

// Switching Clean Vocal off, or the track turning into a loop (which gets a
// neutral chain), takes the denoiser's delay out of the report again.
TEST (VocalLatency, TheDenoiserDelayLeavesTheReportWhenTheCleanUpGoesOff)
{
    for (const auto* how : { "Clean Vocal off", "a loop" })
    {
        SCOPED_TRACE (how);
        ProcessorHarness h (48000.0, 512);
        h.setParameter (ParamId::instrument, instrumentChoice ("lead vocals"));
        h.setParameter (ParamId::cleanVocal, 1.0f);
        h.processor.timerCallback();
        ASSERT_EQ (h.processor.getLatencySamples(), 72 + 1024);

        if (std::string (how) == "a loop")
            h.setParameter (ParamId::instrument, instrumentChoice ("loop"));
        else
            h.setParameter (ParamId::cleanVocal, 0.0f);
        h.processor.timerCallback();
        EXPECT_EQ (h.processor.getLatencySamples(), 72);
        EXPECT_FALSE (h.processor.render().stages.vocalCleanup.enabled.load());
    }
}

// Warming the pitch shifter is most of a prepare's cost: a track without
// pitch correction never pays it, one that switches it on pays before the
// render thread can run the corrector, and a prepare while it is on warms
// the new shifter at once.
TEST (VocalLatency, OnlyATrackThatCorrectsItsPitchWarmsTheShifter)
{
    ProcessorHarness h (48000.0, 512);
    h.setParameter ("instrument", instrumentChoice ("lead vocals"));
    h.processor.timerCallback();
    const auto& corrector = h.processor.render().stages.pitchCorrector;
    EXPECT_TRUE (corrector.hasShifter());
    EXPECT_FALSE (corrector.isWarm());

    h.setParameter ("pitch", 1.0f);
    h.processor.timerCallback();
    EXPECT_TRUE (h.processor.render().channelStrip.isPitchActive());
    EXPECT_TRUE (corrector.isWarm());
    EXPECT_EQ (h.processor.getLatencySamples(), 72 + corrector.getShifterLatency());

    h.processor.prepareToPlay (48000.0, 256);
    EXPECT_TRUE (corrector.isWarm());
    EXPECT_EQ (h.processor.getLatencySamples(), 72 + corrector.getShifterLatency());
}
