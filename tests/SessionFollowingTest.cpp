// Following the session around a track: the tempo in its onsets, the
// broadcast of one instance's macros and style, the auto correction of added
// top end and the ride with the song's energy. Steps as tables over a tick's
// inputs, plus two processors sharing the session hub for the broadcast.
#include "chain/ParameterIds.h"
#include "rules/RuleEngine.h"
#include "rules/TickSteps.h"
#include "support/ProcessorHarness.h"
#include "support/TestEnvironment.h"
#include "support/TickFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quenta::test;

namespace
{
constexpr double blockSeconds = 512.0 / 48000.0;

// An onset history of sharp rises `bpm` apart, in the order they were stored.
std::vector<float> onsetTrain (double bpm)
{
    std::vector<float> flux (512, 0.0f);
    const double period = 60.0 / (bpm * blockSeconds);
    for (double at = 3.0; at < 512.0; at += period)
        flux[(size_t) std::lround (at) % 512] = 1.0f;
    return flux;
}
} // namespace

TEST (SessionTempo, AnOnsetTrainGivesItsTempoWithinTheSeventyToOneEightyWindow)
{
    struct Case
    {
        const char* what;
        double pulseBpm;
        double expectedBpm; // 0: none
    };
    const Case cases[] {
        { "120 BPM", 120.0, 120.0 },
        { "95 BPM", 95.0, 95.0 },
        { "240 BPM is heard at half", 240.0, 120.0 },
        { "60 BPM pulses never repeat within the longest lag", 60.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        const auto reading = tempoFromOnsets (onsetTrain (c.pulseBpm), 512, blockSeconds, 0.0f);
        // One block of lag is about 2 % of the tempo here.
        EXPECT_NEAR (reading.bpm, c.expectedBpm, c.expectedBpm * 0.015) << c.what;
        EXPECT_FALSE (reading.mismatch) << c.what << ": no host tempo, no mismatch";
    }
}

TEST (SessionTempo, NothingIsReportedWithoutAFullClearHistory)
{
    struct Case
    {
        const char* what;
        std::vector<float> flux;
        std::uint64_t count;
        double blockSeconds;
    };
    const Case cases[] {
        { "flat history", std::vector<float> (512, 0.0f), 5000, blockSeconds },
        { "constant rises", std::vector<float> (512, 0.3f), 5000, blockSeconds },
        { "not yet 512 blocks", onsetTrain (120.0), 511, blockSeconds },
        { "no block length", onsetTrain (120.0), 5000, 0.0 },
        { "no history", {}, 5000, blockSeconds },
        { "blocks too long for a 180 BPM lag", onsetTrain (120.0), 5000, 0.5 },
    };

    for (const auto& c : cases)
    {
        const auto reading = tempoFromOnsets (c.flux, c.count, c.blockSeconds, 120.0f);
        EXPECT_EQ (reading.bpm, 0.0f) << c.what;
        EXPECT_FALSE (reading.mismatch) << c.what;
    }
}

TEST (SessionTempo, HalfOrDoubleTheHostTempoAgreesTenPercentOffDoesNot)
{
    struct Case
    {
        float hostBpm;
        bool mismatch;
    };
    const Case cases[] { { 120.0f, false }, { 60.0f, false }, { 240.0f, false }, { 123.0f, false },
                         { 132.0f, true },  { 108.0f, true },  { 1.0f, false },   { 0.0f, false } };

    for (const auto& c : cases)
        EXPECT_EQ (tempoFromOnsets (onsetTrain (120.0), 512, blockSeconds, c.hostBpm).mismatch, c.mismatch) << c.hostBpm;
}

TEST (SessionTempo, TheTickKeepsTheReadingForTheWindow)
{
    auto in = tickInputs();
    in.onsetFlux = onsetTrain (95.0);
    in.onsetCount = 2000;
    in.blockSeconds = blockSeconds;
    in.hostBpm = 120.0f;
    MixState state;
    TickTargets out (in);
    detectTempo (in, state, out);
    EXPECT_NEAR (state.detectedTempo, 95.0f, 1.5f);
    EXPECT_TRUE (state.tempoMismatch);

    in.onsetFlux.assign (512, 0.0f);
    detectTempo (in, state, out);
    EXPECT_EQ (state.detectedTempo, 0.0f);
    EXPECT_FALSE (state.tempoMismatch);
}

//==============================================================================
namespace
{
// The session as a follower sees it: instance 1 drives with `style` and these macros.
TickInputs::Broadcast drivenBy (int driverId, const char* style)
{
    TickInputs::Broadcast session;
    session.ownId = 2;
    session.active = true;
    session.driverId = driverId;
    session.style = style;
    session.macros = { 150.0f, 80.0f, 120.0f, 90.0f, 110.0f, 2.0f };
    return session;
}

MacroValues macrosAsFollowed (const TickTargets& out, const MixState& state)
{
    MacroValues values {};
    for (int i = 0; i < numMacros; ++i)
        values[(size_t) i] = followedMacro ((Macro) i, out, state);
    return values;
}

const MacroValues ownKnobs { 60.0f, 100.0f, 70.0f, 100.0f, 100.0f, -1.0f };
} // namespace

TEST (SessionBroadcast, ADriverPublishesAFollowerTakesEveryMacroItHasNotTaken)
{
    struct Case
    {
        const char* what;
        bool broadcast, followGlobal;
        TickInputs::Broadcast session;
        std::vector<UserOverride> overridden;
        bool following, ends;
        MacroValues macros;
        std::optional<std::string> styleToLoad;
    };
    const auto driven = drivenBy (1, "warm");
    const Case cases[] {
        { "follows style and all six", false, true, driven, {}, true, false, driven.macros, "warm" },
        { "a dragged depth stays its own", false, true, driven, { depthOverride }, true, false,
          { 150.0f, 80.0f, 70.0f, 90.0f, 110.0f, 2.0f }, "warm" },
        { "the lock keeps every knob its own", false, true, driven,
          { widthOverride, brightOverride, depthOverride, punchOverride, warmthOverride, vocalOverride }, true, false, ownKnobs, "warm" },
        { "the same style is not loaded again", false, true, drivenBy (1, "blank"), {}, true, false, driven.macros, std::nullopt },
        { "a broadcast without a style", false, true, drivenBy (1, ""), {}, true, false, driven.macros, std::nullopt },
        { "not following", false, false, driven, {}, false, false, ownKnobs, std::nullopt },
        { "no broadcast", false, true, TickInputs::Broadcast { 2, false, 1, "warm", driven.macros }, {}, false, false, ownKnobs, std::nullopt },
        { "the driver switched off", false, true, drivenBy (2, "warm"), {}, false, true, ownKnobs, std::nullopt },
        { "the driver follows nobody", true, true, drivenBy (2, "warm"), {}, false, false, ownKnobs, std::nullopt },
    };

    for (const auto& c : cases)
    {
        auto in = tickInputs ({ { ParamId::broadcast, c.broadcast ? 1.0f : 0.0f }, { ParamId::followGlobal, c.followGlobal ? 1.0f : 0.0f },
                                { ParamId::macWidth, ownKnobs[0] }, { ParamId::macDepth, ownKnobs[2] }, { ParamId::macVocal, ownKnobs[5] } });
        in.currentStyle = "blank";
        in.broadcast = c.session;
        for (auto flag : c.overridden)
            in.overrides[(size_t) flag] = true;
        MixState state;
        TickTargets out (in);

        const auto styleToLoad = followBroadcast (in, state, out);

        SCOPED_TRACE (c.what);
        EXPECT_EQ (state.followingBroadcast, c.following);
        EXPECT_EQ (out.endBroadcast, c.ends);
        EXPECT_EQ (macrosAsFollowed (out, state), c.macros);
        EXPECT_EQ (styleToLoad, c.styleToLoad);
        EXPECT_FLOAT_EQ (state.depthScale, c.macros[(size_t) Macro::depth] / 100.0f);
        EXPECT_EQ (out.broadcast.has_value(), c.broadcast);
        if (c.broadcast)
        {
            EXPECT_EQ (out.broadcast->macros, ownKnobs);
            EXPECT_EQ (out.broadcast->style, "blank");
        }
    }
}

TEST (SessionBroadcast, AFollowedStyleRulesTheRestOfTheTickAndStartsTheMixOver)
{
    for (bool loads : { true, false })
    {
        RuleEngine engine;
        RecordingHost host;
        if (loads)
            host.styles["warm"] = { rulebookFrom (R"({ "gain": { "target_rms_dbfs": -20 } })"), "Warm" };
        auto in = tickInputs ({ { ParamId::mixLock, 1.0f } });
        in.trackName = "Piano";
        in.currentStyle = "blank";
        in.rulebookStatus = "Blank";
        in.broadcast = drivenBy (1, "warm");

        engine.tick (in, host);

        SCOPED_TRACE (loads ? "the style loads" : "the style's file is missing");
        EXPECT_EQ (host.loadedStyles, std::vector<std::string> { "warm" });
        const auto& out = host.applied.at (0);
        EXPECT_EQ (out.requestAnalysisReset, loads);
        EXPECT_EQ (out.parameters.on (ParamId::mixLock), ! loads);
        EXPECT_EQ (host.publications.at (0).styleName, loads ? "Warm" : "Blank");
        EXPECT_EQ (host.publications.at (0).rulebook->name, loads ? "test" : "");
    }
}

TEST (SessionBroadcast, TheDriverSwitchingOffReleasesItsFollowersOnTheirNextTick)
{
    clearDataFolder();
    ProcessorHarness driver, follower;
    for (auto* h : { &driver, &follower })
    {
        juce::AudioProcessor::TrackProperties properties;
        properties.name = h == &driver ? "Piano" : "Guitar";
        h->processor.updateTrackProperties (properties);
    }
    driver.setParameter (ParamId::broadcast, 1.0f);
    driver.setParameter (ParamId::macWidth, 40.0f);
    driver.setParameter (ParamId::macBright, 130.0f);
    follower.setParameter (ParamId::macWidth, 100.0f);

    driver.processor.timerCallback();
    follower.processor.timerCallback();
    auto& state = follower.processor.ruleEngine.state;
    ASSERT_TRUE (state.followingBroadcast);
    EXPECT_EQ (state.sessionMacros[(size_t) Macro::width], 40.0f);
    EXPECT_EQ (state.sessionMacros[(size_t) Macro::bright], 130.0f);
    EXPECT_EQ (state.widthPercent, 40.0f) << "the energy ride takes the driver's width";

    driver.setParameter (ParamId::broadcast, 0.0f);
    follower.processor.timerCallback();
    EXPECT_TRUE (state.followingBroadcast) << "until the driver's own tick, the broadcast stands";
    driver.processor.timerCallback();
    EXPECT_FALSE (QuentaHub::instance().broadcast().active);
    follower.processor.timerCallback();
    EXPECT_FALSE (state.followingBroadcast);
    EXPECT_EQ (state.widthPercent, 100.0f);
}

//==============================================================================
TEST (SessionAutoCorrect, TheTopEndScaleBacksOffRecoversOrHoldsByHowMuchBrightnessWasAdded)
{
    // The rulebook allows 3 dB: above 5 dB added the scale backs off, below
    // 0.5 dB it recovers, in between it holds.
    struct Case
    {
        const char* what;
        float inputBrightDb, outputBrightDb;
        std::map<std::string, float> knobs;
        bool settled;
        float scaleBefore, scaleAfter;
    };
    const Case cases[] {
        { "too much added", -20.0f, -14.0f, {}, false, 0.8f, 0.78f },
        { "backs off no further than half", -20.0f, -14.0f, {}, false, 0.51f, 0.5f },
        { "little added", -20.0f, -19.8f, {}, false, 0.8f, 0.812f },
        { "recovers no further than 1", -20.0f, -19.8f, {}, false, 0.995f, 1.0f },
        { "within the allowance", -20.0f, -17.0f, {}, false, 0.8f, 0.8f },
        { "the edge of too much holds", -20.0f, -15.0f, {}, false, 0.8f, 0.8f },
        { "settled: holds", -20.0f, -14.0f, {}, true, 0.8f, 0.8f },
        { "the user's brightness: recovers", -20.0f, -14.0f, { { ParamId::macBright, 130.0f } }, false, 0.8f, 0.82f },
        { "the user's warmth: recovers", -20.0f, -14.0f, { { ParamId::macWarmth, 80.0f } }, false, 0.8f, 0.82f },
        { "auto-fix off: recovers", -20.0f, -14.0f, { { ParamId::autoCorrect, 0.0f } }, false, 0.8f, 0.82f },
        { "disengaged: holds", -20.0f, -14.0f, { { ParamId::engage, 0.0f } }, false, 0.8f, 0.8f },
        { "nothing heard at the output: holds", -20.0f, -95.0f, {}, false, 0.8f, 0.8f },
        { "the user's brightness once settled: holds", -20.0f, -14.0f, { { ParamId::macBright, 130.0f } }, true, 0.8f, 0.8f },
    };

    for (const auto& c : cases)
    {
        auto in = tickInputs (c.knobs);
        in.inputBrightnessDb = c.inputBrightDb;
        in.outputBrightnessDb = c.outputBrightDb;
        in.map.settled = c.settled;
        MixState state;
        state.perMix.topScale = c.scaleBefore;
        TickTargets out (in);
        autoCorrect (in, *rulebookFrom (R"({ "auto_correct": { "max_added_top_db": 3 } })"), state, out);
        EXPECT_NEAR (state.perMix.topScale, c.scaleAfter, 1.0e-6f) << c.what;
    }
}

TEST (SessionAutoCorrect, AFollowedBrightnessCountsAsTheUsers)
{
    auto in = tickInputs();
    in.inputBrightnessDb = -20.0f;
    in.outputBrightnessDb = -14.0f;
    MixState state;
    state.perMix.topScale = 0.8f;
    state.followingBroadcast = true;
    state.sessionMacros = { 100.0f, 140.0f, 100.0f, 100.0f, 100.0f, 0.0f };
    TickTargets out (in);
    autoCorrect (in, *emptyRulebook(), state, out);
    EXPECT_NEAR (state.perMix.topScale, 0.82f, 1.0e-6f);
}

//==============================================================================
TEST (SessionEnergyRide, EnergyWidensAndRidesOnlyWhenAutomationIsAskedFor)
{
    // The session sits 3 dB above its slow average (primed at -20 dB): with a
    // 6 dB range that is an energy of 0.97 x 3 / 6.
    const char* ride = R"({ "automation": { "energy_range_db": 6, "width_amount": 0.5, "volume_ride_db": 2 } })";
    constexpr float energy = 0.97f * 3.0f / 6.0f;
    struct Case
    {
        const char* what;
        std::map<std::string, float> knobs;
        const char* rulebook;
        float sessionLevelDb;
        float songEnergy, widthPercent, rideDb;
    };
    const Case cases[] {
        { "advAuto: wider and ridden", { { ParamId::advAuto, 1.0f } }, ride, -17.0f, energy, 120.0f * (1.0f + energy * 0.5f), energy * 2.0f },
        { "advFx: energy and ride, width as set", { { ParamId::advFx, 1.0f } }, ride, -17.0f, energy, 120.0f, energy * 2.0f },
        { "both off", {}, ride, -17.0f, 0.0f, 120.0f, 0.5f },
        { "no automation section", { { ParamId::advAuto, 1.0f } }, "{}", -17.0f, 0.0f, 120.0f, 0.5f },
        { "an empty automation section", { { "advAuto", 1.0f } }, R"({ "automation": {} })", -17.0f, 0.0f, 120.0f, 0.5f },
        { "the ride switched off", { { ParamId::advAuto, 1.0f }, { ParamId::autoRideOn, 0.0f } }, ride, -17.0f, energy,
          120.0f * (1.0f + energy * 0.5f), 0.0f },
        { "a silent session", { { ParamId::advAuto, 1.0f } }, ride, -120.0f, 0.0f, 120.0f, 0.0f },
        { "below the slow level", { { ParamId::advAuto, 1.0f } }, ride, -26.0f, 0.0f, 120.0f, 0.0f },
        { "a range under 1 dB counts as 1 dB", { { ParamId::advAuto, 1.0f } },
          R"({ "automation": { "energy_range_db": 0.2, "width_amount": 0.5, "volume_ride_db": 2 } })", -17.0f, 1.0f, 180.0f, 2.0f },
    };

    for (const auto& c : cases)
    {
        auto knobs = c.knobs;
        knobs[ParamId::macWidth] = 120.0f;
        auto in = tickInputs (knobs);
        in.sessionLevelDb = c.sessionLevelDb;
        MixState state;
        state.energySlowDb = -20.0f;
        state.perMix.rideDb = 0.5f;
        TickTargets out (in);
        energyRide (in, *rulebookFrom (c.rulebook), state, out);

        SCOPED_TRACE (c.what);
        EXPECT_NEAR (state.songEnergy, c.songEnergy, 1.0e-5f);
        EXPECT_NEAR (*out.songEnergy, c.songEnergy, 1.0e-5f);
        EXPECT_NEAR (state.widthPercent, c.widthPercent, 1.0e-3f);
        EXPECT_NEAR (state.perMix.rideDb, c.rideDb, 1.0e-5f);
    }
}

TEST (SessionEnergyRide, TheSlowLevelStartsAtTheFirstHeardLevelAndFollowsSlowly)
{
    auto in = tickInputs ({ { ParamId::advAuto, 1.0f } });
    const auto book = rulebookFrom (R"({ "automation": { "energy_range_db": 6 } })");
    MixState state;
    ASSERT_LT (state.energySlowDb, -119.0f);

    in.sessionLevelDb = -20.0f;
    TickTargets first (in);
    energyRide (in, *book, state, first);
    EXPECT_FLOAT_EQ (state.energySlowDb, -20.0f);
    EXPECT_EQ (state.songEnergy, 0.0f);

    in.sessionLevelDb = -10.0f;
    TickTargets second (in);
    energyRide (in, *book, state, second);
    EXPECT_FLOAT_EQ (state.energySlowDb, -19.7f);
    EXPECT_FLOAT_EQ (state.songEnergy, 1.0f);
}

TEST (SessionSpatial, TheMasterBusHandsItsSpatialSwitchToTheHub)
{
    for (float spatial : { 0.0f, 1.0f })
    {
        RuleEngine engine;
        RecordingHost host;
        engine.tick (tickInputs ({ { ParamId::mode, 1.0f }, { ParamId::spatial, spatial } }), host);
        EXPECT_EQ (host.applied.at (0).spatialEnabled, spatial > 0.5f);

        engine.tick (tickInputs ({ { ParamId::mode, 0.0f }, { ParamId::spatial, spatial } }), host);
        EXPECT_FALSE (host.applied.at (1).spatialEnabled.has_value()) << "a track leaves the switch to the master bus";
    }
}
