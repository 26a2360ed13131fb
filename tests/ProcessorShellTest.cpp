/*
 * These tests check the processor as a host meets it: its name, single program, buses and accepted
 * layouts, and the starting state of its shared engine, readouts and render members. They also
 * cover how track names switch it into master-bus mode, one way only. Another test covers how a
 * session file in the user's home data folder sets the starting style. Each test builds its own
 * processor. The last test writes a real file under the home directory and deletes it afterwards.
 */
#include "chain/ParameterIds.h"
#include "processor/QuentaAudioProcessor.h"
#include "processor/Version.h"

#include <gtest/gtest.h>

namespace
{
// Only the name is set, as a host passes it when a track is named or renamed.
juce::AudioProcessor::TrackProperties named (const juce::String& name)
{
    juce::AudioProcessor::TrackProperties properties;
    properties.name = name;
    return properties;
}

bool isMasterBus (QuentaAudioProcessor& processor)
{
    // A raw mode value above 0.5 is read as master-bus mode.
    return processor.rawParameter (ParamId::mode) > 0.5f;
}
} // namespace

TEST (ProcessorShell, HostFacingBasics)
{
    QuentaAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Quenta Channel Strip");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default") << "hosts list the one program by this name";
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_STREQ (quenta::kVersionText, "0.9.172");

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
}

TEST (ProcessorShell, InitialSharedMembers)
{
    QuentaAudioProcessor processor;
    EXPECT_EQ (processor.engine().currentStyle.get(), "blank");
    EXPECT_TRUE (processor.engine().sessionEngineer.get().isEmpty());
    EXPECT_EQ (processor.engine().rulebookStatus, "(recipe not found)"); // no rulebook folder in a fresh home
    EXPECT_FALSE (processor.engine().rulebookLoaded.load());
    EXPECT_EQ (processor.readouts().detectedInstrumentLabel, "unknown");
    EXPECT_EQ (processor.readouts().dynamicsClass.load(), 1);
    EXPECT_FALSE (processor.render().songMap.mapSettled.load());
    EXPECT_FLOAT_EQ (processor.render().songMap.mapLoudDb.load(), -120.0f);
    EXPECT_FLOAT_EQ (processor.render().songMap.mapFloorDb.load(), -120.0f);
    for (auto& flag : processor.engine().userOverrides)
        EXPECT_FALSE (flag.load());
    for (int slot = 0; slot < kNumRackSlots; ++slot)
        EXPECT_EQ (processor.rack().choice ((RackSlot) slot).mode, 0);
    ASSERT_NE (processor.hubInstance, nullptr);
    const juce::AudioProcessorValueTreeState* reached = nullptr;
    // The test expects withParameters to call the lambda with the processor's own parameters tree
    // and to return true.
    EXPECT_TRUE (processor.hubInstance->withParameters ([&] (auto& tree) { reached = &tree; }));
    EXPECT_EQ (reached, &processor.parameters);
    // The test expects the same pointer the tree hands out for outTrim, so reads through
    // outTrimRaw follow the live parameter.
    EXPECT_EQ (processor.outTrimRaw, processor.parameters.getRawParameterValue (ParamId::outTrim));
    EXPECT_TRUE (processor.updateInfo->started.load());
    EXPECT_FALSE (processor.engine().whisperEngine->isRunning());
    EXPECT_FALSE (processor.engine().clapEngine->isRunning());
}

TEST (ProcessorShell, MasterBusNamesSwitchModeOnFirstMatch)
{
    // Matching ignores case ("OUTPUT", "My MASTER bus"), yet "Output 3", "2bus" and the empty name
    // leave the mode off.
    const std::pair<const char*, bool> cases[] {
        { "Master", true },      { "Stereo Out", true },  { "Mix Bus 1", true }, { "2-Bus", true },
        { "2 bus", true },       { "OUTPUT", true },      { "Stereo Output", true }, { "My MASTER bus", true },
        { "Output 3", false },   { "Vocals", false },     { "", false },          { "2bus", false },
    };
    for (const auto& [name, switches] : cases)
    {
        // A fresh processor is built for each case, since a switch, once made, stays.
        QuentaAudioProcessor processor;
        processor.updateTrackProperties (named (name));
        EXPECT_EQ (isMasterBus (processor), switches) << name;
        // trackName takes the name whether or not it switched the mode.
        EXPECT_EQ (processor.trackName.get(), name);
    }
}

TEST (ProcessorShell, MasterBusSwitchHappensOnceAndNeverBack)
{
    QuentaAudioProcessor processor;
    processor.updateTrackProperties (named ("Vox"));
    EXPECT_FALSE (isMasterBus (processor));

    processor.updateTrackProperties (named ("Master"));
    EXPECT_TRUE (isMasterBus (processor));

    // A later name that does not match leaves the mode on, though trackName follows it.
    processor.updateTrackProperties (named ("Vocals"));
    EXPECT_TRUE (isMasterBus (processor));
    EXPECT_EQ (processor.trackName.get(), "Vocals");

    // Once the mode is set back by hand, "Master" no longer switches it, so the switch happens
    // only once per instance.
    processor.parameters.getParameter (ParamId::mode)->setValueNotifyingHost (0.0f);
    processor.updateTrackProperties (named ("Master"));
    EXPECT_FALSE (isMasterBus (processor));
}

TEST (ProcessorShell, BusLayouts)
{
    using CS = juce::AudioChannelSet;
    QuentaAudioProcessor processor;

    auto layout = [] (std::initializer_list<CS> ins, std::initializer_list<CS> outs) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.addArray (ins);
        l.outputBuses.addArray (outs);
        return l;
    };

    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout ({ CS::stereo() }, { CS::stereo() })));
    // A mono input with a stereo output is accepted, but the output must be stereo and both buses
    // must exist.
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout ({ CS::mono() }, { CS::stereo() })));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout ({ CS::stereo() }, { CS::mono() })));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout ({}, { CS::stereo() })));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout ({ CS::stereo() }, {})));
    // A 5.1 layout on either side is rejected.
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout ({ CS::stereo() }, { CS::create5point1() })));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout ({ CS::create5point1() }, { CS::stereo() })));
}

TEST (ProcessorShell, SessionEngineerBecomesTheStartingStyle)
{
    // This is the real home folder, not a sandbox, so the file is deleted at the end.
    auto dataFolder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".quenta");
    dataFolder.createDirectory();
    auto sessionFile = dataFolder.getChildFile ("session.json");
    sessionFile.replaceWithText (R"({"engineer": "warm_room"})");

    {
        QuentaAudioProcessor processor;
        EXPECT_EQ (processor.engine().currentStyle.get(), "warm_room");
        EXPECT_EQ (processor.engine().sessionEngineer.get(), "warm_room");
    }

    // A JSON array, text that is not JSON, and an object without an engineer key each leave the
    // style at "blank".
    for (auto* text : { "[1, 2]", "not json", R"({"genre": "Pop"})" })
    {
        sessionFile.replaceWithText (text);
        QuentaAudioProcessor processor;
        EXPECT_EQ (processor.engine().currentStyle.get(), "blank") << text;
    }
    // Deleting the file keeps later processors in the same run from starting with this engineer's
    // style, which InitialSharedMembers expects to be "blank".
    sessionFile.deleteFile();
}
