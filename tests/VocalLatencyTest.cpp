// The vocal clean-up and the pitch corrector as a host meets them: the rule
// engine switches them on, the reported latency follows, and the audio is
// delayed by exactly that much whether the track is processed or not; a
// track set up or restored with them on reports their delays, and keeps to
// them, from before its first block.
#include "chain/ParameterIds.h"
#include "rules/TrackTables.h"
#include "support/HostOpening.h"
#include "support/ProcessorHarness.h"
#include "support/StageTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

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

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// How a host brings up a track's instance, up to its first block: what it
// does before the prepare and what after, and which vocal stages' delays
// the track's ticks will switch in.
struct TrackOpening
{
    quenta::test::HostOpening opening;
    bool denoiser, shifter;
};

void setPlain (QuentaAudioProcessor& p, const char* id, float plain)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

void nameTrack (QuentaAudioProcessor& p, const char* name)
{
    juce::AudioProcessor::TrackProperties track;
    track.name = name;
    p.updateTrackProperties (track);
}

// A session saved from a track with these parameters; `named` names the
// track first, so that its ticks know it by name and the save holds the
// instrument (a locked mix keeps its map).
juce::MemoryBlock savedTrack (std::initializer_list<std::pair<const char*, float>> values, const char* named = nullptr)
{
    ProcessorHarness h (rate, blockSize);
    if (named != nullptr)
        nameTrack (h.processor, named);
    for (const auto& [id, value] : values)
        h.setParameter (id, value);
    h.run (ProcessorHarness::signal (2, (int) rate, [] (int, int i) { return 0.1f * (float) std::sin (0.06 * i); }));
    h.processor.timerCallback();
    juce::MemoryBlock blob;
    h.processor.getStateInformation (blob);
    return blob;
}

std::function<void (QuentaAudioProcessor&)> restoring (const juce::MemoryBlock& blob)
{
    return [blob] (QuentaAudioProcessor& p) { p.setStateInformation (blob.getData(), (int) blob.getSize()); };
}

} // namespace

// An export that runs faster than real time takes the latency a track
// reports before its first block for the whole song: the ticks that switch
// its vocal stages on must not move it, and the audio must keep to it from
// the first block on.
TEST (VocalLatency, ATracksLatencyIsTheOneItReportedBeforeItsFirstBlock)
{
    const auto vocal = instrumentChoice ("lead vocals");
    const auto pitchOn = savedTrack ({ { ParamId::pitch, 1.0f } });
    const auto cleanVocalOn = savedTrack ({ { ParamId::instrument, vocal }, { ParamId::cleanVocal, 1.0f } });
    const auto bothOn = savedTrack ({ { ParamId::instrument, vocal }, { ParamId::cleanVocal, 1.0f }, { ParamId::pitch, 1.0f } });
    const auto heldVocal = savedTrack ({ { ParamId::cleanVocal, 1.0f }, { ParamId::mixLock, 1.0f } }, "Lead Vox");
    const auto nothing = [] (QuentaAudioProcessor&) {};

    const TrackOpening openings[] {
        { { "restored with Pitch on, then prepared", restoring (pitchOn), nothing }, false, true },
        { { "prepared, then restored with Pitch on", nothing, restoring (pitchOn) }, false, true },
        { { "a vocal restored with Clean Vocal on", restoring (cleanVocalOn), nothing }, true, false },
        { { "prepared, then a vocal restored with both on", nothing, restoring (bothOn) }, true, true },
        { { "an unnamed Auto track restored with its vocal held and Clean Vocal on", restoring (heldVocal), nothing }, true, false },
        { { "a new vocal with both set before the prepare",
          [vocal] (QuentaAudioProcessor& p) {
              setPlain (p, ParamId::instrument, vocal);
              setPlain (p, ParamId::cleanVocal, 1.0f);
              setPlain (p, ParamId::pitch, 1.0f);
          },
          nothing }, true, true },
        { { "a new Auto track with Clean Vocal on, named Lead Vox once prepared",
          [] (QuentaAudioProcessor& p) { setPlain (p, ParamId::cleanVocal, 1.0f); },
          [] (QuentaAudioProcessor& p) { nameTrack (p, "Lead Vox"); } }, true, false },
    };

    for (const auto& row : openings)
    {
        SCOPED_TRACE (row.opening.name);
        QuentaAudioProcessor processor;
        const auto run = quenta::test::openAndPlayImpulses (processor, row.opening, rate, blockSize);

        const auto& stages = processor.render().stages;
        ASSERT_EQ (stages.vocalCleanup.enabled.load(), row.denoiser) << "the ticks switched the clean-up";
        ASSERT_EQ (processor.render().channelStrip.isPitchActive(), row.shifter) << "the ticks switched the corrector";
        const int expected = LimiterStage::lookAheadFor (rate) + (row.denoiser ? VocalCleanup::latencySamples : 0)
                           + (row.shifter ? stages.pitchCorrector.getShifterLatency() : 0);
        EXPECT_EQ (run.reported, expected) << "the vocal stages' delays, from the start";

        ASSERT_GE (run.afterTicks.size(), 7u);
        EXPECT_EQ (run.afterTicks, std::vector<int> (run.afterTicks.size(), run.reported)) << "the latency after each tick";

        // Once the clean-up and the corrector both work, the corrector moves
        // the demud bell's ringing after each click, which can pull the peak
        // a few samples off; a stage's delay missing or doubled is a
        // thousand samples or more.
        for (const int at : run.impulses)
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_NEAR (quenta::test::impulseDelay (run, ch, at, rate), run.reported, 8)
                    << "the impulse at " << at << ", channel " << ch;
    }
}

// The stretcher behind the corrector holds more the higher the rate, and
// from 144 kHz up its warm-up once ran off the end of what it recorded: the
// tick that switched Pitch on, or the restore of a track saved with it,
// crashed the host. Above 192 kHz the stretcher refuses the rate and the
// voice is corrected at half of it. At both, the delay is the latency
// reported, from before the first block.
TEST (VocalLatency, AtTheHighestRatesPitchSwitchedOnOrRestoredKeepsToItsLatency)
{
    const auto pitchOn = savedTrack ({ { ParamId::pitch, 1.0f } });
    const auto nothing = [] (QuentaAudioProcessor&) {};
    const quenta::test::HostOpening openings[] {
        { "switched on by a tick once prepared", nothing,
          [] (QuentaAudioProcessor& p) {
              setPlain (p, ParamId::pitch, 1.0f);
              p.timerCallback();
          } },
        { "restored with Pitch on, then prepared", restoring (pitchOn), nothing },
        { "prepared, then restored with Pitch on", nothing, restoring (pitchOn) },
    };

    for (const double highRate : { 192000.0, 352800.0 })
        for (const auto& opening : openings)
        {
            SCOPED_TRACE (testing::Message() << highRate << " Hz, " << opening.name);
            QuentaAudioProcessor processor;
            const auto run = quenta::test::openAndPlayImpulses (processor, opening, highRate, blockSize, 1.2);

            const auto& corrector = processor.render().stages.pitchCorrector;
            ASSERT_TRUE (processor.render().channelStrip.isPitchActive());
            ASSERT_TRUE (corrector.isWarm());
            EXPECT_EQ (corrector.getShifterRateDivisor(), highRate > 192000.0 ? 2 : 1);
            EXPECT_EQ (run.reported, LimiterStage::lookAheadFor (highRate) + corrector.getShifterLatency());
            EXPECT_EQ (run.afterTicks, std::vector<int> (run.afterTicks.size(), run.reported));
            for (const int at : run.impulses)
                for (int ch = 0; ch < 2; ++ch)
                    EXPECT_NEAR (quenta::test::impulseDelay (run, ch, at, highRate), run.reported, highRate > 192000.0 ? 1 : 0)
                        << "channel " << ch;
        }
}
