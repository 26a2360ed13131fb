/*
 * These tests drive the processor's rule-engine tick by calling timerCallback directly through a
 * ProcessorHarness. They check what the tick records and publishes: user-override flags, the mix
 * lock, analysis resets, per-track paths and limits taken from a rulebook. Helpers set parameters
 * through the host-notifying path, name tracks the way a host does, and write rulebook JSON into a
 * sandbox data folder. The Sandbox fixture clears that folder before and after each test.
 * renderOneBlock runs one silent block so the render side can take a pending reset, which lets a
 * test control exactly how ticks and rendering interleave. QuentaHub is a single shared instance,
 * so a generation bump or the spatial switch reaches every processor.
 */
#include "chain/ParameterIds.h"
#include "rules/TickSteps.h"
#include "support/ProcessorHarness.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using quenta::test::ProcessorHarness;

namespace
{
// Writes `<style>.json` into the sandbox's rulebooks folder, creating the folder if needed, so
// that p.loadRulebook(style) finds it by style id. An ASSERT inside a void helper only returns
// from the helper, so a failed write does not stop the calling test.
void installRulebook (const juce::String& style, const juce::String& json)
{
    auto folder = quenta::test::sandboxDataFolder().getChildFile ("rulebooks");
    folder.createDirectory();
    ASSERT_TRUE (folder.getChildFile (style + ".json").replaceWithText (json));
}

// Delivers the name through updateTrackProperties, as a host would. The channel-strip tick matches
// it to an instrument; for example, "Lead Vox" becomes "lead vocals".
void name (QuentaAudioProcessor& p, const juce::String& trackName)
{
    juce::AudioProcessor::TrackProperties properties;
    properties.name = trackName;
    p.updateTrackProperties (properties);
}

// The value is in the parameter's own range, such as 50 for Width or 31 for the instrument choice.
// It is converted to the 0..1 host value, so it takes the same notifying path as host automation.
void setPlain (QuentaAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// The delta is in normalised 0..1 terms, added to the knob's current position. The step sizes in
// the cases below are therefore fractions of the whole knob travel.
void nudge (QuentaAudioProcessor& p, const char* id, float normalisedDelta)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->getValue() + normalisedDelta);
}

// Indexes the array of atomic flags by the enum's value.
bool flag (QuentaAudioProcessor& p, UserOverride which)
{
    return p.engine().userOverrides[(size_t) which].load();
}

// Counts set flags over the whole array. The lock tests expect 10 when locked, which is every
// entry.
int overridesSet (QuentaAudioProcessor& p)
{
    int count = 0;
    for (auto& f : p.engine().userOverrides)
        count += f.load() ? 1 : 0;
    return count;
}

// A settled song map and a decided equaliser, as after a long listen.
void makeDecided (QuentaAudioProcessor& p)
{
    // These are the two conditions mixIsDecided checks for a strip: a settled map and at least
    // four EQ passes. Writing them straight into state skips the long analysis that would normally
    // reach them.
    p.render().songMap.mapSettled = true;
    p.engine().ruleEngine.state.perMix.eqPassCount = 4;
}

// Lets the render thread take a pending analysis reset.
void renderOneBlock (ProcessorHarness& h)
{
    // 256 frames of stereo silence are enough for one process call.
    h.run (ProcessorHarness::signal (2, 256, [] (int, int) { return 0.0f; }));
}

struct Sandbox : ::testing::Test
{
    // Clearing on both sides keeps rulebooks and other files saved by one test from reaching the
    // next.
    void SetUp() override { quenta::test::clearDataFolder(); }
    void TearDown() override { quenta::test::clearDataFolder(); }
};

using RuleEngineOverrides = Sandbox;
using RuleEngineLock = Sandbox;
using RuleEngineReset = Sandbox;
using RuleEnginePaths = Sandbox;
using RuleEngineRobustness = Sandbox;
} // namespace

TEST_F (RuleEngineOverrides, AOneStepDragFlagsTheKnobASmallerOneDoesNot)
{
    struct Case
    {
        const char* id;
        UserOverride which;
        float delta;
        bool flagged;
    };
    // Each knob is tried with one step that must be flagged and a smaller one that must not. The
    // threshold lies between each pair: 0.002 to 0.005 for pan, 0.003 to 0.01 for verb, and 0.1/48
    // to 0.3/48 of the travel for volume.
    const Case cases[] {
        { ParamId::trimPan, panOverride, 0.005f, true },
        { ParamId::trimPan, panOverride, 0.002f, false },
        { ParamId::trimVerb, verbOverride, 0.01f, true },
        { ParamId::trimVerb, verbOverride, 0.003f, false },
        { ParamId::outTrim, volOverride, 0.3f / 48.0f, true },
        { ParamId::outTrim, volOverride, 0.1f / 48.0f, false },
    };

    for (const auto& c : cases)
    {
        // A fresh harness per case, so no flag or recorded knob value carries over.
        ProcessorHarness h;
        auto& p = h.processor;
        // Auto pan is switched off so the tick itself never moves the pan knob and blurs a real
        // user move.
        setPlain (p, ParamId::autoPan, 0.0f);
        p.timerCallback(); // records the knobs at the end of a full tick
        EXPECT_FALSE (flag (p, c.which)) << c.id;

        // The next tick compares the knob with the value recorded at the end of the previous full
        // tick.
        nudge (p, c.id, c.delta);
        p.timerCallback();
        EXPECT_EQ (flag (p, c.which), c.flagged) << c.id << " moved by " << c.delta;
    }
}

TEST_F (RuleEngineOverrides, NoDetectionBeforeTheFirstFullTick)
{
    // The tick's own detection, alone: the processor's watch, which claims a
    // move as it lands, is told this one is the engine's.
    ProcessorHarness h;
    {
        // The guard is scoped to this block, so it ends before the tick runs.
        const UserMoveWatch::EngineMove unseen;
        nudge (h.processor, ParamId::trimPan, 0.2f);
    }
    h.processor.timerCallback();
    EXPECT_FALSE (flag (h.processor, panOverride));
}

TEST_F (RuleEngineOverrides, TheEnginesOwnPanMovesAreNeverTheUsers)
{
    // A loop track's ticks stop early, before the knobs are recorded; the auto
    // pan still moves the knob on them, and that must not read as a drag.
    installRulebook ("placed", R"({ "stereo": { "pan_position": { "loop": 0.5 } } })");
    ProcessorHarness h;
    auto& p = h.processor;
    // Loading requests an analysis reset, and the silent block that follows lets the render side
    // take it before the first tick.
    p.loadRulebook ("placed");
    renderOneBlock (h);
    p.timerCallback(); // a full channel-strip tick: knobs recorded

    setPlain (p, ParamId::instrument, 31.0f); // "Loop / Group"
    for (int i = 0; i < 6; ++i)
        p.timerCallback();

    // The rulebook's loop position of 0.5 reads as 50 on the raw pan knob.
    EXPECT_NEAR (p.rawParameter (ParamId::trimPan), 50.0f, 0.6f);
    EXPECT_FALSE (flag (p, panOverride));

    // The user's own move afterwards is still seen.
    nudge (p, ParamId::trimPan, 0.05f);
    p.timerCallback();
    EXPECT_TRUE (flag (p, panOverride));
}

TEST_F (RuleEngineOverrides, AutoPanPlacesTheKnobForEightTicksThenLetsGo)
{
    // A loop takes its width from the Width knob, so narrowing it moves the
    // auto-pan target: within the first eight ticks the knob follows, after
    // them it stays where it was placed.
    installRulebook ("placed", R"({ "stereo": { "pan_position": { "loop": 0.6 } } })");
    // A change after 3 ticks falls within the placing window; after 8 ticks the window has ended.
    // The same Width change must therefore move the knob in one case and leave it in the other.
    for (int narrowAfter : { 3, 8 })
    {
        ProcessorHarness h;
        auto& p = h.processor;
        setPlain (p, ParamId::instrument, 31.0f); // "Loop / Group"
        p.loadRulebook ("placed");
        renderOneBlock (h);

        for (int i = 0; i < narrowAfter; ++i)
            p.timerCallback();
        EXPECT_NEAR (p.rawParameter (ParamId::trimPan), 60.0f, 0.6f) << narrowAfter;

        // With Width at 50, this rulebook's target drops from 60 to 30. The four further ticks
        // give the knob time to follow if it still may.
        setPlain (p, ParamId::macWidth, 50.0f);
        for (int i = 0; i < 4; ++i)
            p.timerCallback();
        EXPECT_NEAR (p.rawParameter (ParamId::trimPan), narrowAfter < 8 ? 30.0f : 60.0f, 0.6f) << "narrowed after " << narrowAfter << " ticks";
    }
}

TEST_F (RuleEngineLock, LockSetsAndUnlockClearsAllTenOverrides)
{
    ProcessorHarness h;
    auto& p = h.processor;
    // A first tick with the lock off sets a baseline with no flags.
    p.timerCallback();
    EXPECT_EQ (overridesSet (p), 0);

    // Turning the lock on sets all ten flags on the next tick, and turning it off clears them all
    // again.
    setPlain (p, ParamId::mixLock, 1.0f);
    p.timerCallback();
    EXPECT_EQ (overridesSet (p), 10);

    setPlain (p, ParamId::mixLock, 0.0f);
    p.timerCallback();
    EXPECT_EQ (overridesSet (p), 0);
}

TEST_F (RuleEngineLock, DecidedMixLocksOnceAndRespectsAnUnlock)
{
    ProcessorHarness h;
    auto& p = h.processor;
    makeDecided (p);
    // The first tick sees a decided mix, turns the lock parameter on by itself, and notes
    // autoLockDone.
    p.timerCallback();
    EXPECT_TRUE (p.engine().ruleEngine.state.mixDecided);
    EXPECT_TRUE (p.isOn (ParamId::mixLock));
    EXPECT_TRUE (p.engine().ruleEngine.state.autoLockDone);
    EXPECT_EQ (overridesSet (p), 10);

    // After the user unlocks, three more ticks must not lock again, even though the mix is still
    // decided.
    setPlain (p, ParamId::mixLock, 0.0f);
    for (int i = 0; i < 3; ++i)
        p.timerCallback();
    EXPECT_FALSE (p.isOn (ParamId::mixLock));
    EXPECT_EQ (overridesSet (p), 0);
}

TEST_F (RuleEngineLock, DecidedNeedsSettledAndFourEqPassesOnAStrip)
{
    struct Case
    {
        bool settled, master;
        int passes;
        bool decided;
    };
    // Each case reads settled, master, passes, decided. A strip needs both a settled map and four
    // passes: three passes are not enough, and nine without settling are not either. The master
    // bus needs only the settled map.
    const Case cases[] { { true, false, 4, true },  { true, false, 3, false }, { false, false, 9, false },
                         { true, true, 0, true },   { false, true, 0, false } };
    for (const auto& c : cases)
        EXPECT_EQ (mixIsDecided (c.settled, c.master, c.passes), c.decided);
}

TEST_F (RuleEngineReset, AResetIsNotUndoneInTheTickThatAskedForIt)
{
    ProcessorHarness h;
    auto& p = h.processor;
    makeDecided (p);
    p.timerCallback();
    ASSERT_TRUE (p.isOn (ParamId::mixLock));

    // The re-listen-all action: the next tick resets; the map it sees is
    // still the old, settled one until the render thread takes the reset.
    QuentaHub::instance().bumpGeneration();
    // The first tick after the bump turns the lock off and raises resetAnalysisRequest.
    p.timerCallback();
    EXPECT_FALSE (p.isOn (ParamId::mixLock));
    EXPECT_TRUE (p.engine().resetAnalysisRequest.load());
    // This tick still sees a settled map and four passes, because nothing has rendered yet. It
    // must not lock again.
    p.timerCallback();
    EXPECT_FALSE (p.isOn (ParamId::mixLock)) << "re-locked from the stale map before the render thread took the reset";

    // The block takes the reset and clears mapSettled on the render side. The tick after it clears
    // the engine's own pass count.
    renderOneBlock (h);
    EXPECT_FALSE (p.render().songMap.mapSettled.load());
    p.timerCallback();
    EXPECT_EQ (p.engine().ruleEngine.state.perMix.eqPassCount, 0);
    EXPECT_FALSE (p.isOn (ParamId::mixLock));
}

TEST_F (RuleEngineReset, GenerationBumpResetsEveryInstanceAndKeepsTheInstrument)
{
    std::vector<std::unique_ptr<ProcessorHarness>> session;
    // All three instances share the QuentaHub instance, so one bumpGeneration reaches each of them
    // on its next tick.
    for (auto* trackName : { "Kick", "Bass", "Lead Vox" })
    {
        session.push_back (std::make_unique<ProcessorHarness>());
        name (session.back()->processor, trackName);
        // Each is locked by the user before the bump, so the reset must undo a lock the engine did
        // not set.
        setPlain (session.back()->processor, ParamId::mixLock, 1.0f);
        session.back()->processor.timerCallback();
    }

    QuentaHub::instance().bumpGeneration();
    for (auto& h : session)
        h->processor.timerCallback();

    for (auto& h : session)
    {
        EXPECT_FALSE (h->processor.isOn (ParamId::mixLock));
        EXPECT_TRUE (h->processor.engine().resetAnalysisRequest.load());
        EXPECT_FALSE (h->processor.engine().ruleEngine.state.detectedInstrument.empty());
    }
    // The instrument found from the track name survives the reset.
    EXPECT_EQ (session[2]->processor.engine().ruleEngine.state.detectedInstrument, "lead vocals");
}

TEST_F (RuleEngineReset, TheRenderThreadLeavesTheEnginesMembersToTheEngine)
{
    ProcessorHarness h;
    auto& p = h.processor;
    p.readouts().role.key = "lead";
    p.readouts().role.title = "Lead";
    p.engine().ruleEngine.state.perMix.eqPassCount = 4;
    // resetMixState only leaves a reset pending. The block then takes its part, marking
    // analysisResetTaken, but leaves the readouts and rule-engine state alone. The next tick
    // clears the engine's members and both flags.
    p.resetMixState();

    renderOneBlock (h);
    EXPECT_EQ (p.readouts().role.title, "Lead");
    EXPECT_EQ (p.engine().ruleEngine.state.perMix.eqPassCount, 4);
    EXPECT_TRUE (p.render().analysisResetTaken.load());

    p.timerCallback();
    EXPECT_FALSE (p.render().analysisResetTaken.load());
    EXPECT_EQ (p.engine().ruleEngine.state.perMix.eqPassCount, 0);
    EXPECT_FALSE (p.engine().ruleEngine.state.resetPending);
}

TEST_F (RuleEnginePaths, MasterBusTickStopsBeforeTheTrackSteps)
{
    ProcessorHarness h;
    auto& p = h.processor;
    // The name "Master" turns the mode parameter on. The tick then stops before instrument
    // detection and knob recording, so no key or pan is recorded and the hub shows "unknown".
    name (p, "Master");
    ASSERT_TRUE (p.isOn (ParamId::mode));
    p.timerCallback();
    EXPECT_TRUE (p.engine().ruleEngine.state.lastInstrumentKey.empty());
    EXPECT_EQ (p.engine().ruleEngine.state.lastTrimPan, MixState::noneRecorded);
    EXPECT_EQ (QuentaHub::instance().view (*p.hubInstance).instrumentKey, "unknown");
}

TEST_F (RuleEnginePaths, ChannelStripKnowsItsTrackByName)
{
    struct Case
    {
        const char* trackName;
        const char* key;
        bool kick, duck, unknown;
    };
    // Only the kick is a kick source, both bass kinds duck under it, and a name with no instrument
    // word is flagged unknown.
    const Case cases[] {
        { "Kick In", "kick", true, false, false },     { "Sub 808", "sub bass", false, true, false },
        { "Bass DI", "bass", false, true, false },     { "Lead Vox 2", "lead vocals", false, false, false },
        { "Take 7", "unknown", false, false, true },
    };
    for (const auto& c : cases)
    {
        ProcessorHarness h;
        name (h.processor, c.trackName);
        h.processor.timerCallback();
        EXPECT_EQ (h.processor.engine().ruleEngine.state.lastInstrumentKey, c.key) << c.trackName;
        EXPECT_EQ (QuentaHub::instance().view (*h.processor.hubInstance).instrumentKey, c.key) << c.trackName;
        EXPECT_EQ (h.processor.render().channelStrip.isKickSource.load(), c.kick) << c.trackName;
        EXPECT_EQ (h.processor.render().channelStrip.duckUnderKick.load(), c.duck) << c.trackName;
        EXPECT_EQ (h.processor.readouts().instrumentUnknown.load(), c.unknown) << c.trackName;
        // Every channel-strip tick records the pan knob, whatever instrument it found.
        EXPECT_NE (h.processor.engine().ruleEngine.state.lastTrimPan, MixState::noneRecorded) << c.trackName;
    }
}

TEST_F (RuleEnginePaths, LoopTrackGetsTheNeutralChainEveryTick)
{
    ProcessorHarness h;
    auto& p = h.processor;
    auto& stages = p.render().stages;
    name (p, "Drum Loop");
    setPlain (p, ParamId::instrument, 31.0f);

    // Stage settings from anywhere else are overwritten.
    stages.saturation.settings.publish ({ true, false, false, false, 5.0f, 0.0f });
    stages.deEsser.settings.update ([] (auto& d) { d.active = true; });
    stages.vocalRider.settings.update ([] (auto& r) { r.enabled = true; });
    stages.sends.settings.update ([] (auto& b) { b.enabled = true; });
    p.render().channelStrip.isKickSource = true;

    // A steady sine of amplitude 0.2 gives the input analysis a level to take the compressor
    // threshold from.
    auto tone = ProcessorHarness::signal (2, 48000, [] (int, int i) { return 0.2f * std::sin (0.03f * (float) i); });
    h.run (tone);
    p.timerCallback();

    EXPECT_EQ (QuentaHub::instance().view (*p.hubInstance).instrumentKey, "loop");
    EXPECT_FALSE (p.readouts().instrumentUnknown.load());
    EXPECT_EQ (p.engine().ruleEngine.state.eqBandCount, 1);
    const auto& compressor = stages.mainCompressor.settings.published();
    EXPECT_TRUE (compressor.enabled);
    EXPECT_FLOAT_EQ (compressor.ratio, 2.0f);
    EXPECT_FLOAT_EQ (compressor.attackMs, 30.0f);
    EXPECT_FLOAT_EQ (compressor.releaseMs, 250.0f);
    const auto& render = p.render();
    // The threshold sits at the measured input RMS plus the file gain, to within 0.01 dB.
    EXPECT_NEAR (compressor.thresholdDb, render.inputAnalysis.inputRmsDb.load() + render.channelStrip.fileGainDb.load(), 0.01f);
    EXPECT_FALSE (stages.secondCompressor.settings.published().enabled);
    EXPECT_FALSE (stages.saturation.settings.published().enabled);
    EXPECT_FLOAT_EQ (stages.saturation.settings.published().drive, 0.0f);
    const auto& deEsser = stages.deEsser.settings.published();
    EXPECT_FALSE (deEsser.active);
    EXPECT_FLOAT_EQ (deEsser.frequencyHz, 7000.0f);
    EXPECT_FLOAT_EQ (deEsser.thresholdDb, -22.0f);
    EXPECT_FALSE (stages.transientShaper.settings.published().enabled);
    EXPECT_FLOAT_EQ (stages.transientShaper.settings.published().amountPercent, -20.0f);
    EXPECT_FALSE (stages.vocalRider.settings.published().enabled);
    EXPECT_FLOAT_EQ (stages.vocalRider.settings.published().rangeDb, 1.0f);
    EXPECT_FLOAT_EQ (stages.sends.settings.published().reverbLevel, 0.0f);
    EXPECT_FALSE (p.render().channelStrip.isKickSource.load());
    EXPECT_FALSE (stages.panSweep.active.load());
    EXPECT_FALSE (stages.stereo.published().monoLows);
    EXPECT_FLOAT_EQ (stages.stereo.published().monoLowsHz, 40.0f);
    EXPECT_FLOAT_EQ (stages.stereo.published().sideShelfDb, 0.0f);

    // Never decided, never locked: its EQ step never runs.
    makeDecided (p);
    p.engine().ruleEngine.state.perMix.eqPassCount = 0;
    for (int i = 0; i < 4; ++i)
        p.timerCallback();
    EXPECT_FALSE (p.isOn (ParamId::mixLock));
}

TEST_F (RuleEnginePaths, TheApplierStoresTheRulebooksRackChoicesAndTheMasterBusSpatialSwitch)
{
    // Only the bass compressor job is named, by plugin id and format. The EQ slot has no job and
    // must stay at followMyPlugins.
    installRulebook ("jobs", R"({ "plugin_jobs": { "bass": { "comp": { "id": "Squeeze", "format": "VST3" } } } })");
    ProcessorHarness h;
    auto& p = h.processor;
    p.loadRulebook ("jobs");
    name (p, "Bass DI");
    setPlain (p, ParamId::instrument, 13.0f); // Bass
    p.timerCallback();
    EXPECT_EQ (p.rack().choice (RackSlot::compressor).mode, (int) RackSlotMode::chosenPlugin);
    EXPECT_EQ (p.rack().choice (RackSlot::compressor).identifier, "Squeeze");
    EXPECT_EQ (p.rack().choice (RackSlot::compressor).format, "VST3");
    EXPECT_EQ (p.rack().choice (RackSlot::eq).mode, (int) RackSlotMode::followMyPlugins);

    // Only the master bus decides whether the session is placed front to back.
    auto& hub = QuentaHub::instance();
    ASSERT_TRUE (hub.spatialEnabled());
    // Spatial off on a track that is not the master bus leaves the hub's session switch on.
    setPlain (p, ParamId::spatial, 0.0f);
    p.timerCallback();
    EXPECT_TRUE (hub.spatialEnabled());
    // Turning mode on makes this instance the master bus. Its spatial knob now sets the hub's
    // switch, off and then on again.
    setPlain (p, ParamId::mode, 1.0f);
    p.timerCallback();
    EXPECT_FALSE (hub.spatialEnabled());
    setPlain (p, ParamId::spatial, 1.0f);
    p.timerCallback();
    EXPECT_TRUE (hub.spatialEnabled());
}

TEST_F (RuleEnginePaths, AQuietTrackIsStagedUpAndTheVolumeKnobShowsTheEnginesLevel)
{
    installRulebook ("staging", R"({ "gain": { "target_rms_dbfs": -18 } })");
    ProcessorHarness h;
    auto& p = h.processor;
    p.loadRulebook ("staging");
    name (p, "Piano");

    // A steady tone near -33 dB RMS: the plan lifts it by about 15 dB.
    const auto tone = ProcessorHarness::signal (2, 24000, [] (int, int i) { return 0.03f * std::sin (0.05f * (float) i); });
    // Thirty render-and-tick rounds give the analysis time to reach and hold a file gain above 10
    // dB.
    for (int tick = 0; tick < 30; ++tick)
    {
        h.run (tone);
        p.timerCallback();
    }

    const auto& state = p.engine().ruleEngine.state;
    EXPECT_GT (state.mapHeldFg, 10.0f);
    // The render side carries exactly the gain and the mapHeldFd the engine holds.
    EXPECT_NEAR (p.render().channelStrip.fileGainDb.load(), state.mapHeldFg, 0.01f);
    EXPECT_EQ (p.render().mapHeldFd.load(), state.mapHeldFd);
    EXPECT_FALSE (flag (p, volOverride)) << "the engine's own volume moves are never the user's";
    EXPECT_NEAR (p.rawParameter (ParamId::outTrim), state.lastAutoVolume, 0.31f);
}

TEST_F (RuleEngineRobustness, TicksWithoutOrWithBrokenRulebooksKeepDefaults)
{
    // nullptr means no rulebook at all. The others put wrong types first at section level, then at
    // keys inside sections, then at nested keys.
    const char* documents[] {
        nullptr,
        R"({ "gain": "loud", "eq": [1, 2], "stereo": 3, "roles": "x", "role_positions": [], "flat_default": "yes" })",
        R"({ "gain": { "fader_peak_ceiling_dbfs": "high" }, "eq": { "resonance": 0.5 } })",
        R"({ "eq": { "resonance": { "strength": true } }, "separation": { "pan_push": "far" } })",
    };

    for (auto* document : documents)
    {
        ProcessorHarness h;
        auto& p = h.processor;
        if (document != nullptr)
        {
            installRulebook ("broken", document);
            p.loadRulebook ("broken");
            // A document with wrong types still loads; only the values that cannot be read fall
            // back to defaults.
            ASSERT_TRUE (p.engine().rulebookLoaded.load()) << document;
        }
        name (p, "Lead Vox");
        h.run (ProcessorHarness::signal (2, 4800, [] (int, int i) { return 0.1f * std::sin (0.02f * (float) i); }));
        for (int i = 0; i < 3; ++i)
            p.timerCallback();

        // The default ceiling is -0.3 dBFS as a linear gain, 10^(-0.3/20), about 0.966. The
        // suppressor amount defaults to 0.
        EXPECT_NEAR (p.render().stages.limiter.ceiling.load(), std::pow (10.0f, -0.3f / 20.0f), 1e-6f);
        EXPECT_EQ (p.render().stages.suppressor.amount.load(), 0.0f);
        EXPECT_EQ (QuentaHub::instance().view (*p.hubInstance).instrumentKey, "lead vocals");
        // Whatever the rulebook says, the pan target stays within -1..1.
        EXPECT_GE (QuentaHub::instance().view (*p.hubInstance).panTarget, -1.0f);
        EXPECT_LE (QuentaHub::instance().view (*p.hubInstance).panTarget, 1.0f);
    }
}

TEST_F (RuleEngineRobustness, RulebookSetsTheLimiterCeilingAndResonance)
{
    struct Case
    {
        const char* document;
        float ceiling, resonance;
    };
    // A ceiling of -1 dB gives about 0.891, and -120 is raised to the -60 dB floor, giving 0.001.
    // Strength is held to 0..1, so 3 becomes 1 and -2 becomes 0. With no gain section, the -0.3 dB
    // default stays.
    const Case cases[] {
        { R"({ "gain": { "fader_peak_ceiling_dbfs": -1.0 }, "eq": { "resonance": { "strength": 0.4 } } })", std::pow (10.0f, -1.0f / 20.0f), 0.4f },
        // A ceiling under the quietest level a rulebook may set acts as that level, not as silence.
        { R"({ "gain": { "fader_peak_ceiling_dbfs": -120 }, "eq": { "resonance": { "strength": 3 } } })", std::pow (10.0f, -60.0f / 20.0f), 1.0f },
        { R"({ "eq": { "resonance": { "strength": -2 } } })", std::pow (10.0f, -0.3f / 20.0f), 0.0f },
    };
    for (const auto& c : cases)
    {
        ProcessorHarness h;
        installRulebook ("limits", c.document);
        h.processor.loadRulebook ("limits");
        // A single tick is enough to publish the loaded values.
        h.processor.timerCallback();
        EXPECT_NEAR (h.processor.render().stages.limiter.ceiling.load(), c.ceiling, 1e-6f) << c.document;
        EXPECT_NEAR (h.processor.render().stages.suppressor.amount.load(), c.resonance, 1e-6f) << c.document;
    }
}
