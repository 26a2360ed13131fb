// The master bus inside the processor: the rule engine switches its chain,
// and its latency is fixed by the mode alone.
#include "chain/ParameterIds.h"
#include "processor/UiSnapshot.h"
#include "support/ProcessorHarness.h"
#include "support/TestEnvironment.h"
#include "support/StageTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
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

    for (const auto& s : steps)
    {
        h.setParameter (ParamId::mode, s.mode);
        h.setParameter (ParamId::engage, s.engage);
        h.processor.timerCallback();
        EXPECT_EQ (h.processor.getLatencySamples(), s.latency) << s.name;
    }
}

namespace
{
// How a host brings up a master instance, up to its first block: what it
// does before the prepare and what after.
struct MasterOpening
{
    const char* name;
    std::function<void (QuentaAudioProcessor&)> beforePrepare, afterPrepare;
};

// Where the largest sample of `channel` lies among the `count` from `from`.
int peakIndexWithin (const juce::AudioBuffer<float>& buffer, int channel, int from, int count)
{
    const auto* data = buffer.getReadPointer (channel);
    const int end = std::min (buffer.getNumSamples(), from + count);
    int best = from;
    for (int i = from + 1; i < end; ++i)
        if (std::abs (data[i]) > std::abs (data[best]))
            best = i;
    return best;
}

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
// its stages must not move it, and the audio must keep to it.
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

    const MasterOpening openings[] {
        { "Mode set to the master bus", setMode, nothing },
        { "on a track named Master", nameMaster, nothing },
        { "named Master once prepared", nothing, nameMaster },
        { "a saved master restored, then prepared", restore, nothing },
        { "prepared, then a saved master restored", nothing, restore },
    };

    // Four seconds with an impulse each second from 0.2 s, before the first
    // tick and after the next ones; the ticks come every half second of audio.
    const int length = (int) (4.0 * rate);
    const int firstImpulse = (int) (0.2 * rate);
    std::vector<int> impulses;
    for (int at = firstImpulse; at < length - (int) rate / 2; at += (int) rate)
        impulses.push_back (at);
    const int blocksPerTick = (int) (0.5 * rate) / blockSize;

    for (const auto& opening : openings)
    {
        SCOPED_TRACE (opening.name);
        QuentaAudioProcessor processor;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor.setBusesLayout (layout);
        opening.beforePrepare (processor);
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
        opening.afterPrepare (processor);

        const int reported = processor.getLatencySamples();
        EXPECT_EQ (reported, LimiterStage::lookAheadFor (rate) + LoudnessNormaliser::lookAheadFor (rate))
            << "a master's look-aheads, from the start";

        juce::AudioBuffer<float> output (2, length);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        std::vector<int> afterTicks;
        for (int start = 0, b = 0; start + blockSize <= length; start += blockSize, ++b)
        {
            block.clear();
            for (const int at : impulses)
                if (at >= start && at < start + blockSize)
                    for (int ch = 0; ch < 2; ++ch)
                        block.setSample (ch, at - start, 0.5f);
            processor.processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, start, block, ch, 0, blockSize);

            if ((b + 1) % blocksPerTick == 0)
            {
                processor.timerCallback();
                afterTicks.push_back (processor.getLatencySamples());
            }
        }
        ASSERT_GE (afterTicks.size(), 7u);
        EXPECT_EQ (afterTicks, std::vector<int> (afterTicks.size(), reported)) << "the latency after each tick";

        for (const int at : impulses)
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (peakIndexWithin (output, ch, at, (int) rate / 2) - at, reported)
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
