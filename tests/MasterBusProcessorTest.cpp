// The master bus inside the processor: the rule engine switches its chain,
// and its latency is fixed by the mode alone.
#include "chain/ParameterIds.h"
#include "processor/UiSnapshot.h"
#include "support/HostOpening.h"
#include "support/Waiting.h"
#include "support/ProcessorHarness.h"
#include "support/TestEnvironment.h"
#include "support/StageTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

using namespace quenta::test;

namespace
{
constexpr double rate = 48000.0;
} // namespace

TEST (MasterBusProcessor, TheLatencyFollowsTheModeAlone)
{
    ProcessorHarness h (rate, 512);
    const int limiter = LimiterStage::lookAheadFor (rate);
    const int normaliser = LoudnessNormaliser::lookAheadFor (rate);

    struct Step
    {
        const char* name;
        float mode, engage;
        int latency;
    };
    const Step steps[] {
        { "channel strip", 0.0f, 1.0f, limiter },
        { "master bus", 1.0f, 1.0f, limiter + normaliser },
        { "master bus disengaged", 1.0f, 0.0f, limiter + normaliser },
        { "engaged again", 1.0f, 1.0f, limiter + normaliser },
        { "back to a channel strip", 0.0f, 1.0f, limiter },
        { "master bus once more", 1.0f, 1.0f, limiter + normaliser },
    };

    // The host hears of a new mode as it is set, not at the next tick.
    for (const auto& s : steps)
    {
        h.setParameter (ParamId::mode, s.mode);
        h.setParameter (ParamId::engage, s.engage);
        EXPECT_EQ (h.processor.getLatencySamples(), s.latency) << s.name << ", as it is set";
        h.processor.timerCallback();
        EXPECT_EQ (h.processor.getLatencySamples(), s.latency) << s.name << ", after a tick";
    }
}

namespace
{
juce::MemoryBlock savedMasterSession()
{
    ProcessorHarness h (rate, 512);
    h.setParameter (ParamId::mode, 1.0f);
    h.run (stereoSine (997.0, 0.1f, 1.0));
    h.processor.timerCallback();
    juce::MemoryBlock blob;
    h.processor.getStateInformation (blob);
    return blob;
}
} // namespace

// An export that runs faster than real time takes the latency a master
// reports before its first block for the whole song: the ticks that switch
// its stages must not move it, and the audio must keep to it. A master made
// so by its Mode after the prepare reports its delay before the next block.
TEST (MasterBusProcessor, AMastersLatencyIsTheOneItReportedBeforeItsFirstBlock)
{
    const int blockSize = 512;
    const auto saved = savedMasterSession();
    const auto restore = [&saved] (QuentaAudioProcessor& p) { p.setStateInformation (saved.getData(), (int) saved.getSize()); };
    const auto nameMaster = [] (QuentaAudioProcessor& p) {
        juce::AudioProcessor::TrackProperties track;
        track.name = "Master";
        p.updateTrackProperties (track);
    };
    const auto setMode = [] (QuentaAudioProcessor& p) {
        auto* mode = p.parameters.getParameter (ParamId::mode);
        mode->setValueNotifyingHost (mode->convertTo0to1 (1.0f));
    };
    const auto nothing = [] (QuentaAudioProcessor&) {};

    // An LV2 host sets parameters inside its run call, on its audio thread.
    // Only the message loop may bring the report: no tick runs meanwhile.
    const auto setModeFromTheAudioThread = [&setMode] (QuentaAudioProcessor& p) {
        p.stopTimer();
        std::thread audio ([&] { setMode (p); });
        audio.join();
        const auto master = LimiterStage::lookAheadFor (rate) + LoudnessNormaliser::lookAheadFor (rate);
        EXPECT_TRUE (quenta::test::runMessageLoopUntil ([&p, master] { return p.getLatencySamples() == master; },
                                                        [&p] { return "still reporting " + juce::String (p.getLatencySamples()); }));
    };

    const quenta::test::HostOpening openings[] {
        { "Mode set to the master bus", setMode, nothing },
        { "on a track named Master", nameMaster, nothing },
        { "named Master once prepared", nothing, nameMaster },
        { "a saved master restored, then prepared", restore, nothing },
        { "prepared, then a saved master restored", nothing, restore },
        { "prepared, then Mode set to the master bus", nothing, setMode },
        { "prepared, then Mode set from the audio thread", nothing, setModeFromTheAudioThread },
    };

    for (const auto& opening : openings)
    {
        SCOPED_TRACE (opening.name);
        QuentaAudioProcessor processor;
        const auto run = quenta::test::openAndPlayImpulses (processor, opening, rate, blockSize);
        EXPECT_EQ (run.reported, LimiterStage::lookAheadFor (rate) + LoudnessNormaliser::lookAheadFor (rate))
            << "a master's look-aheads, from the start";

        ASSERT_GE (run.afterTicks.size(), 7u);
        EXPECT_EQ (run.afterTicks, std::vector<int> (run.afterTicks.size(), run.reported)) << "the latency after each tick";

        for (const int at : run.impulses)
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (quenta::test::impulseDelay (run, ch, at, rate), run.reported)
                    << "the impulse at " << at << ", channel " << ch;
    }
}

TEST (MasterBusProcessor, ATrackThatBecomesTheMasterStopsWaitingForItsInstrument)
{
    ProcessorHarness h (rate, 512);
    h.processor.readouts().instrumentUnknown = true;
    h.setParameter (ParamId::mode, 1.0f);
    h.processor.timerCallback();
    EXPECT_FALSE (h.processor.readouts().instrumentUnknown.load());

    // Engaged, the master's normaliser now acts: a quiet program comes out louder.
    const auto input = stereoSine (997.0, 0.01f, 6.0);
    const auto output = h.run (input);
    EXPECT_GT (gainOverLastSecondDb (input, output, h.processor.getLatencySamples()), 3.0f);
}

TEST (MasterBusProcessor, TheWindowSeesTheMastersChain)
{
    quenta::test::clearDataFolder();
    auto folder = quenta::test::sandboxDataFolder().getChildFile ("rulebooks");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("mastering.json").replaceWithText (R"({
        "bus_chains": { "mix_bus": [ { "plugin": "Compressor", "gr_db": 2, "sliders": { "Ratio": 2 } },
                                     { "plugin": "Channel EQ", "sliders": { "Low Shelf Gain": 1, "High Shelf Gain": 1 } } ] },
        "mastering": { "lowmid_cut_db": -1 },
        "dorv_moves_for_plugin": { "mixbus_extras": { "tape_saturation": false, "multiband_harsh_highs": {},
                                                      "mono_low_below_hz": [ 100 ] } } })"));

    ProcessorHarness h (rate, 512);
    h.processor.loadRulebook ("mastering");
    h.setParameter (ParamId::mode, 1.0f);
    h.run (stereoSine (997.0, 0.1f, 2.0));
    h.processor.timerCallback();

    const auto s = makeUiSnapshot (h.processor);
    EXPECT_TRUE (s.masterBus);
    EXPECT_TRUE (s.compActive);
    EXPECT_EQ (s.compRatio, 2.0f);
    EXPECT_EQ (s.compGainReductionDb, 2.0f);
    EXPECT_EQ (s.eqBandCount, 3);
    EXPECT_FALSE (s.satTape);
    EXPECT_TRUE (s.satConsole);
    EXPECT_EQ (s.activeFeatures, juce::String::fromUTF8 ("harsh-duck \xc2\xb7 mono lows"));
    quenta::test::clearDataFolder();
}
