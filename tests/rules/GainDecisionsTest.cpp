// How loud a track sits: the gain plan, its smoothing into the held trim and
// fader offset, the once-per-mix volume correction, gate and polarity
// checks, the rulebook's plug-in jobs and the engine's own moves of the
// volume and ride knobs.
#include "chain/ParameterIds.h"
#include "rules/GainPlan.h"
#include "rules/TickSteps.h"
#include "support/TickFixtures.h"

#include <gtest/gtest.h>

using namespace quenta::test;

namespace
{
// Builds the features the gain code reads: RMS and peak in dBFS plus a detected instrument key,
// "unknown" when none is given. The crest the plan labels is peak minus RMS, so (-30, -12) has 18
// dB of crest.
TrackFeatures measured (double rmsDb, double peakDb, const char* key = "unknown")
{
    TrackFeatures features;
    features.rmsDbfs = rmsDb;
    features.peakDbfs = peakDb;
    features.detectedInstrument = key;
    return features;
}
} // namespace

// Each row runs planGainStaging once on one track's features and one rulebook's gain section, then
// checks the trim (fileGain), fader offset, fader target, clip flag, whether the trim reached its
// aim, and the crest label. Across the rows the trim aims at the section's target but never above
// -18, and the fader carries the track the rest of the way to the instrument's target. In the tom
// row, the trim of 8 takes -30 to the section's -22, and the fader's 4 takes it on to the entry's
// -18.
TEST (GainPlan, TrimAndFaderBringTheTrackToItsTargetWithinTheCeilings)
{
    struct Case
    {
        const char* what;
        const char* rulebook;
        double rms, peak;
        const char* key;
        double fileGain, fader, target;
        bool clipped, reached;
        const char* crest;
    };
    // Sets only the target, so the other limits keep the defaults the rows show: a peak ceiling of
    // -3 for the trim and -6 for the fader. In the "peak ceiling" row, a trim of 12 would put the
    // -12 peak at 0. The trim stops at 9, leaving the peak at -3 and the RMS at -21. The fader
    // then has only -3 left before -6, so the track ends at -24 and reached is false.
    const char* plain = R"({ "gain": { "target_rms_dbfs": -18 } })";
    // Both "drums" and "late" name kick, and the earlier one's -14 wins. "broken" is a number and
    // "odd" lists its sources as a string, so both are skipped. In "mixed", the 7 is skipped but
    // "snare" still matches, giving -12. For the snare, the trim of 12 takes -30 to -18 with its
    // peak at -8. The fader then stops at +2, where the peak reaches the -6 ceiling.
    const char* targets = R"({ "gain": { "target_rms_dbfs": -18, "instrument_targets": {
        "broken": 3, "odd": { "sources": "kick", "target": -30 }, "mixed": { "sources": [ 7, "snare" ], "target": -12 },
        "drums": { "sources": [ "kick", "snare" ], "target": -14 },
        "late": { "sources": [ "kick" ], "target": -20 } } } })";
    // The section aims at -22, and its only entry names the tom but gives no target, so a tom aims
    // at -18 while a piano keeps -22.
    const char* untargeted = R"({ "gain": { "target_rms_dbfs": -22, "instrument_targets": { "t": { "sources": [ "tom" ] } } } })";
    const Case cases[] {
        // Without a gain section nothing moves and the target is where the track already is.
        { "no gain section", "{}", -30.0, -12.0, "kick", 0.0, 0.0, -30.0, false, true, "dynamic" },
        { "an empty gain section", R"({ "gain": {} })", -30.0, -0.5, "kick", 0.0, 0.0, -30.0, true, true, "dynamic" },
        { "a gain section of another type", R"({ "gain": 4 })", -20.0, -12.0, "kick", 0.0, 0.0, -20.0, false, true, "squashed" },

        // The peak ceiling (-3) holds the trim at 9 dB of the 12 the target wants; the fader then
        // stops at its own ceiling (-6).
        { "the peak ceiling limits the trim", plain, -30.0, -12.0, "bass", 9.0, -3.0, -18.0, false, false, "dynamic" },
        { "the target is reached", plain, -24.0, -14.0, "bass", 6.0, 0.0, -18.0, false, true, "normal" },
        // The trim never aims above -18 dBFS; the fader takes the track on to a higher target.
        { "a target above -18", R"({ "gain": { "target_rms_dbfs": -10 } })", -24.0, -14.0, "bass", 6.0, 2.0, -10.0, false, true, "normal" },
        { "headroom sits below the target", R"({ "gain": { "headroom_db": 2 } })", -24.0, -14.0, "bass", 4.0, 2.0, -18.0, false, true, "normal" },
        { "negative headroom counts as none", R"({ "gain": { "headroom_db": -5 } })", -24.0, -14.0, "bass", 6.0, 0.0, -18.0, false, true, "normal" },
        { "trim clamps at +24, fader at +9", plain, -80.0, -70.0, "bass", 24.0, 9.0, -18.0, false, false, "normal" },
        { "trim clamps at -24", R"({ "gain": { "peak_ceiling_dbfs": -40, "fader_peak_ceiling_dbfs": -30 } })",
          -5.0, 0.0, "bass", -24.0, -6.0, -18.0, true, false, "squashed" },
        { "fader clamps at -12", R"({ "gain": { "fader_peak_ceiling_dbfs": -40 } })", -10.0, 0.0, "bass", -8.0, -12.0, -18.0, true, true, "normal" },
        { "rounded to a tenth of a dB", plain, -21.04, -15.0, "bass", 3.0, 0.0, -18.0, false, true, "squashed" },
        { "the clip warning is inclusive", R"({ "gain": { "clip_warning_dbfs": -1 } })", -20.0, -1.0, "bass", -2.0, -3.0, -18.0, true, false, "dynamic" },

        // The first entry naming the key wins; entries and sources of other types are passed over.
        { "first matching entry", targets, -30.0, -12.0, "kick", 9.0, -3.0, -14.0, false, false, "dynamic" },
        { "a string among numbers still counts", targets, -30.0, -20.0, "snare", 12.0, 2.0, -12.0, false, true, "normal" },
        { "an entry without a target is -18", untargeted, -30.0, -22.0, "tom", 8.0, 4.0, -18.0, false, true, "squashed" },
        { "no entry: the section's target", untargeted, -30.0, -22.0, "piano", 8.0, 0.0, -22.0, false, true, "squashed" },
    };

    // The whole rulebook goes through rulebookFrom, and only its gain section is passed on. The
    // first three rows show that a missing, empty or wrongly typed section leaves the trim and
    // fader at 0, with the target equal to the measured RMS.
    for (const auto& c : cases)
    {
        const auto plan = planGainStaging (measured (c.rms, c.peak, c.key), rulebookFrom (c.rulebook)->gain);
        SCOPED_TRACE (c.what);
        EXPECT_NEAR (plan.fileGainDb, c.fileGain, 1.0e-9);
        EXPECT_NEAR (plan.faderDb, c.fader, 1.0e-9);
        EXPECT_NEAR (plan.faderTarget, c.target, 1.0e-9);
        EXPECT_EQ (plan.alreadyClipped, c.clipped);
        EXPECT_EQ (plan.rmsTargetReached, c.reached);
        EXPECT_EQ (plan.crestLabel, c.crest);
    }
}

// Crest is peak minus RMS. Each boundary belongs to the upper label: 9.9 dB is squashed and 10 is
// normal, 17.9 is normal and 18 is dynamic.
TEST (GainPlan, CrestLabelsChangeAtTenAndEighteenDb)
{
    const std::pair<double, const char*> cases[] { { 9.9, "squashed" }, { 10.0, "normal" }, { 17.9, "normal" }, { 18.0, "dynamic" } };
    for (const auto& [crest, label] : cases)
        EXPECT_EQ (planGainStaging (measured (-30.0, -30.0 + crest), emptyRulebook()->gain).crestLabel, label) << crest;
}

//==============================================================================
namespace
{
// A track heard at -30 dB RMS, -12 dB peak, whose song map (once used) is
// louder: its loud parts sit at -24 dB.
TickInputs heardTrack (const std::map<std::string, float>& knobs = {})
{
    // A primed track with a rulebook whose song map has heard 4 s, more than the three seconds the
    // map plan needs. Its 95 % activity and -70 dB floor keep it clear of the bleed test, which
    // the once-per-mix rows trip with 60 % and -50 dB.
    auto in = tickInputs (knobs);
    in.trackName = "Bass DI";
    in.rulebookLoaded = true;
    in.levelPrimed = true;
    in.map.loudDb = -24.0f;
    in.map.coveredSeconds = 4.0f;
    in.map.activePercent = 95.0f;
    in.map.floorDb = -70.0f;
    return in;
}

// The features are pinned to -30 dB RMS and -12 dB peak, whatever levels the inputs carry. With
// the key fixed to bass, every staging test below starts from the same measured plan: trim 9,
// fader -3.
MixState stateFor (const TickInputs& in)
{
    MixState state;
    state.features = measured (in.inputRmsDb, in.inputPeakDb, "bass");
    state.features.rmsDbfs = -30.0;
    state.features.peakDbfs = -12.0;
    state.lastInstrumentKey = "bass";
    return state;
}

// A gain section with only a target, so the peak ceilings are the defaults: -3 dB for the trim and
// -6 dB for the fader.
const char* stagingBook = R"({ "gain": { "target_rms_dbfs": -18 } })";
} // namespace

TEST (GainStaging, TheMeasuredAndTheMapPlansStayApart)
{
    auto in = heardTrack();
    auto state = stateFor (in);
    TickTargets out (in);
    stageGain (in, *rulebookFrom (stagingBook), state, out);

    // Measured at -30 dB: trim 9 (peak ceiling), fader -3. The map's -24 dB: trim 6, fader 0.
    EXPECT_NEAR (state.measuredPlan.fileGainDb, 9.0, 1.0e-9);
    // From the map's -24 dB, a trim of 6 reaches -18 without meeting the peak ceiling, so the map
    // plan needs no fader.
    EXPECT_NEAR (state.mapPlan.fileGainDb, 6.0, 1.0e-9);
    EXPECT_NEAR (state.mapPlan.faderTarget, -18.0, 1.0e-9);

    // A map that has not heard three seconds yet is not used.
    in.map.coveredSeconds = 2.0f;
    // With 2 s covered, under the three-second threshold, the map plan falls back to the measured
    // one, which is why its trim is the measured 9.
    stageGain (in, *rulebookFrom (stagingBook), state, out);
    EXPECT_NEAR (state.mapPlan.fileGainDb, 9.0, 1.0e-9);

    // The readouts, without a gain section: the target (the level heard) from
    // the map plan; the dynamics from the measured one (18 dB of crest over
    // -30 dB is dynamic, 12 dB over the map's -24 dB would be normal).
    in.map.coveredSeconds = 4.0f;
    // Without a gain section, each plan's target is the level it started from. The map plan gives
    // -24 and the measured one -30, so the -24 read back below shows the readout took the map
    // plan.
    stageGain (in, *emptyRulebook(), state, out);
    HubPublication publication;
    decideOutputOffsets (in, state, out, publication);
    // dynamicsClass 2 is the dynamic label, taken from the measured crest of 18 dB, and a -12 dB
    // peak leaves the clip flag down.
    EXPECT_EQ (state.faderTargetDb, -24.0f);
    EXPECT_EQ (*out.dynamicsClass, 2);
    EXPECT_FALSE (state.gainClipped);
}

// A valid reply from the service replaces the measured plan and the map plan alike. Without it
// they would hold trims of 9 and 6; instead both show the reply's -2, 1.5 and -16.
TEST (GainStaging, AUsableServiceReplyReplacesBothPlans)
{
    auto in = heardTrack();
    auto reply = std::make_shared<BrainClient::Blob>();
    reply->valid = true;
    reply->gain.fileGainDb = -2.0;
    reply->gain.faderDb = 1.5;
    reply->gain.faderTarget = -16.0;
    reply->gain.crestLabel = "squashed";
    in.serviceReply = reply;
    auto state = stateFor (in);
    TickTargets out (in);
    stageGain (in, *rulebookFrom (stagingBook), state, out);

    for (const auto* plan : { &state.measuredPlan, &state.mapPlan })
    {
        EXPECT_EQ (plan->fileGainDb, -2.0);
        EXPECT_EQ (plan->faderDb, 1.5);
        EXPECT_EQ (plan->faderTarget, -16.0);
        EXPECT_EQ (plan->crestLabel, "squashed");
    }
}

// The hub offset of -1.5 dB shows up as the held balance once holding starts.
TEST (GainStaging, TheHeldTrimAndFaderGlideFromTheFourthHeardTickAndFreezeWhenSettled)
{
    auto in = heardTrack();
    auto state = stateFor (in);
    const auto book = rulebookFrom (stagingBook);
    in.hubLevelOffsetDb = -1.5f;

    // Three ticks of counting, with nothing held.
    for (int tick = 1; tick <= 3; ++tick)
    {
        TickTargets out (in);
        stageGain (in, *book, state, out);
        // For the first three primed ticks only primedTicks counts up. The held trim and the
        // outputs for held fader and balance stay at 0.
        EXPECT_EQ (state.perMix.primedTicks, tick);
        EXPECT_EQ (state.mapHeldFg, 0.0f);
        EXPECT_EQ (*out.heldFaderDb, 0.0f);
        EXPECT_EQ (*out.heldBalanceDb, 0.0f);
    }

    // Then 18 % of the way to the map plan (trim 6, fader 0) per tick, with the hub balance.
    TickTargets fourth (in);
    stageGain (in, *book, state, fourth);
    // The fourth tick moves the held trim 18 % of the way to the map plan's trim of 6, giving
    // 1.08. The balance jumps straight to the hub's -1.5.
    EXPECT_NEAR (state.mapHeldFg, 0.18f * 6.0f, 1.0e-6f);
    EXPECT_NEAR (state.perMix.mapHeldBal, -1.5f, 1.0e-6f);
    EXPECT_EQ (*fourth.heldBalanceDb, -1.5f);
    TickTargets fifth (in);
    stageGain (in, *book, state, fifth);
    // The fifth tick closes another 18 % of the remaining 4.92 dB, giving 1.08 + 0.8856 = 1.9656.
    EXPECT_NEAR (state.mapHeldFg, 0.18f * 6.0f + 0.18f * (6.0f - 0.18f * 6.0f), 1.0e-5f);

    // Settled, everything holds.
    const float held = state.mapHeldFg;
    in.map.settled = true;
    in.hubLevelOffsetDb = -3.0f;
    in.map.loudDb = -40.0f;
    TickTargets settled (in);
    stageGain (in, *book, state, settled);
    // Once the map is settled, the held trim and balance stay frozen, even though the hub offset
    // moved to -3 and the map's loud level to -40.
    EXPECT_EQ (state.mapHeldFg, held);
    EXPECT_EQ (state.perMix.mapHeldBal, -1.5f);

    // Silence after a reset: nothing is counted and nothing held.
    MixState fresh = stateFor (in);
    fresh.mapHeldFg = 4.0f;
    in.map.settled = false;
    in.levelPrimed = false;
    TickTargets silent (in);
    stageGain (in, *book, fresh, silent);
    EXPECT_EQ (fresh.perMix.primedTicks, 0);
    // With the level not primed, the tick count stays at 0 and the held trim of 4 goes back to 0.
    EXPECT_EQ (fresh.mapHeldFg, 0.0f);
}

// The gate and polarity knobs start off, so a switch-on shows up as a move to 1.
TEST (GainStaging, TheOncePerMixActionsFireOnceAndAgainAfterAReset)
{
    // A settled, bleeding, anti-correlated track with its gate off.
    auto in = heardTrack ({ { ParamId::gentleGate, 0.0f }, { ParamId::polarityFlip, 0.0f } });
    in.map.settled = true;
    in.map.activePercent = 60.0f;
    in.map.floorDb = -50.0f;
    in.stereoCorrelation = -0.6f;
    const auto book = rulebookFrom (stagingBook);
    auto state = stateFor (in);
    // The pre-set eight auto-volume ticks show that the correction hands the volume knob back to
    // the engine by setting the count to 0.
    state.mapHeldFg = 6.0f;
    state.mapHeldFd = -1.0f;
    state.perMix.autoVolumeTicks = 8;

    // The same state runs two mixes. Clearing perMix at the end of the first is the reset that
    // lets every once-per-mix action fire again; mapHeldFg is set back to 6 so the second mix gets
    // the same +1 dB.
    for (int mix = 0; mix < 2; ++mix)
    {
        SCOPED_TRACE (mix == 0 ? "first mix" : "after a reset");
        TickTargets first (in);
        stageGain (in, *book, state, first);
        // -18 - (6 - 24 - 1) = +1 dB.
        EXPECT_NEAR (state.perMix.correctionDb, 1.0f, 1.0e-5f);
        EXPECT_TRUE (state.perMix.correctionDone);
        EXPECT_EQ (state.perMix.autoVolumeTicks, 0) << "auto volume shows the corrected level again";
        EXPECT_EQ (movesOf (first, ParamId::gentleGate), std::vector<float> { 1.0f });
        EXPECT_TRUE (state.perMix.bleedDetected && state.perMix.gateSwitchedOn);
        EXPECT_EQ (movesOf (first, ParamId::polarityFlip), std::vector<float> { 1.0f });
        EXPECT_TRUE (state.perMix.polarityChecked);

        // The next tick changes nothing, even when the level moved and the
        // knobs are off again.
        state.perMix.autoVolumeTicks = 5;
        state.mapHeldFg = 3.0f;
        TickTargets second (in);
        stageGain (in, *book, state, second);
        EXPECT_NEAR (state.perMix.correctionDb, 1.0f, 1.0e-5f);
        EXPECT_EQ (state.perMix.autoVolumeTicks, 5);
        EXPECT_TRUE (second.moves.empty());

        state.perMix = {};
        state.mapHeldFg = 6.0f;
    }
}

TEST (GainStaging, TheOncePerMixActionsWaitForTheirConditions)
{
    struct Case
    {
        const char* what;
        bool settled, volOverride, rulebookLoaded;
        float active, floorDb, correlation;
        std::map<std::string, float> knobs;
        bool corrected, bleed, gateMoved, polarityMoved, polarityChecked;
    };
    // Read across: not settled, a user-held volume or no loaded rulebook stops every action. Bleed
    // needs activity below some point between 60 and 85 % and a floor above some point between -58
    // and -50 dB. The polarity flip needs a correlation strictly below -0.45. When the knob is
    // already flipped, the check is still marked done but nothing moves. With no knobs given,
    // bleed moves no gate, so the default gate from tickInputs is on.
    const Case cases[] {
        { "not settled", false, false, true, 60.0f, -50.0f, -0.6f, {}, false, false, false, false, false },
        { "the user's volume", true, true, true, 95.0f, -70.0f, 1.0f, {}, false, false, false, false, false },
        { "no rulebook loaded", true, false, false, 95.0f, -70.0f, 1.0f, {}, false, false, false, false, false },
        { "busy track: no bleed", true, false, true, 85.0f, -50.0f, 1.0f, {}, true, false, false, false, false },
        { "low floor: no bleed", true, false, true, 60.0f, -58.0f, 1.0f, {}, true, false, false, false, false },
        { "bleed with the gate already on", true, false, true, 60.0f, -50.0f, 1.0f, {}, true, true, false, false, false },
        { "correlation at the threshold", true, false, true, 95.0f, -70.0f, -0.45f, {}, true, false, false, false, false },
        { "already flipped", true, false, true, 95.0f, -70.0f, -0.6f, { { ParamId::polarityFlip, 1.0f } }, true, false, false, false, true },
    };

    for (const auto& c : cases)
    {
        auto in = heardTrack (c.knobs);
        in.map.settled = c.settled;
        in.overrides[volOverride] = c.volOverride;
        in.rulebookLoaded = c.rulebookLoaded;
        in.map.activePercent = c.active;
        in.map.floorDb = c.floorDb;
        in.stereoCorrelation = c.correlation;
        auto state = stateFor (in);
        TickTargets out (in);
        stageGain (in, *rulebookFrom (stagingBook), state, out);

        SCOPED_TRACE (c.what);
        EXPECT_EQ (state.perMix.correctionDone, c.corrected);
        EXPECT_EQ (state.perMix.bleedDetected, c.bleed);
        EXPECT_EQ (! movesOf (out, ParamId::gentleGate).empty(), c.gateMoved);
        EXPECT_EQ (! movesOf (out, ParamId::polarityFlip).empty(), c.polarityMoved);
        EXPECT_EQ (state.perMix.polarityChecked, c.polarityChecked);
    }
}

TEST (GainStaging, TheCorrectionAimsAtTheTargetOfTheInstrumentTheTickWorksWith)
{
    // An Auto track heard as a lead vocal, already staged to its own target
    // of -16 dB: the correction leaves it there (and clamps at 4 dB).
    const auto book = rulebookFrom (R"({ "gain": { "target_rms_dbfs": -18, "instrument_targets": {
        "voice": { "sources": [ "lead vocals" ], "target": -16 } } } })");
    struct Case
    {
        const char* key;
        float heldFg, heldFd;
        float correction;
    };
    // The correction is the instrument's target minus (held trim + map loud level -24 + held
    // fader). Lead vocals at 6 and 2 already sit at -16, giving 0. A piano aims at the section's
    // -18, giving -2. Lead vocals at 0 and -8 sit at -32; that calls for 16 dB, which is clamped
    // to 4.
    const Case cases[] { { "lead vocals", 6.0f, 2.0f, 0.0f }, { "piano", 6.0f, 2.0f, -2.0f }, { "lead vocals", 0.0f, -8.0f, 4.0f } };

    for (const auto& c : cases)
    {
        auto in = heardTrack();
        in.map.settled = true;
        auto state = stateFor (in);
        state.lastInstrumentKey = c.key;
        state.mapHeldFg = c.heldFg;
        state.mapHeldFd = c.heldFd;
        TickTargets out (in);
        stageGain (in, *book, state, out);
        EXPECT_NEAR (state.perMix.correctionDb, c.correction, 1.0e-5f) << c.key << " " << c.heldFg << " " << c.heldFd;
    }
}

//==============================================================================
TEST (GainPluginJobs, TheTrackTypeChoosesItsPluginsOncePerType)
{
    // The bass entry holds six categories, but only comp and eq name a plug-in by text. The
    // reverb's id is empty, the sat's id is a number, the delay's format is a number and the pitch
    // entry is a bare string. An eq with no format gives an empty format. The "lead vocals" and
    // "syn" entries are not objects.
    const char* jobs = R"({ "plugin_jobs": {
        "kick drum": { "comp": { "id": "KickComp", "format": "VST3" } },
        "bass": { "comp": { "id": "BassComp", "format": "VST3" }, "eq": { "id": "BassEq" }, "reverb": { "id": "" },
                  "sat": { "id": 12, "format": "VST3" }, "delay": { "id": "Echo", "format": 3 }, "pitch": "Tuner" },
        "vocals": { "deess": { "id": "Sibilance", "format": "AudioUnit" } },
        "lead vocals": "not an object", "syn": [ 1 ] } })";
    struct Case
    {
        const char* what;
        // Index 13 is the bass type and 0 is Auto, whose key is "unknown". Index 1 has an entry
        // that is not an object, so a looser match such as "vocals" serves it. Index 21 matches
        // only the "syn" array, which names nothing.
        float choice; // the track type's index
        std::vector<TickTargets::RackChoice> choices;
    };
    const Case cases[] {
        // Every category that names a plug-in by text, in slot order; an empty, a
        // numbered or a wrongly typed name chooses nothing.
        { "the entry of the type's own name", 13.0f, { { 0, "BassComp", "VST3" }, { 3, "BassEq", "" } } },
        { "an entry whose name holds the key", 3.0f, { { 0, "KickComp", "VST3" } } },
        { "an entry inside the key's name", 2.0f, { { 1, "Sibilance", "AudioUnit" } } },
        { "an entry of the type's name that is no job gives way", 1.0f, { { 1, "Sibilance", "AudioUnit" } } },
        { "a matching entry that is no job names nothing", 21.0f, {} },
        { "no entry", 19.0f, {} },
        { "Auto looks for unknown", 0.0f, {} },
    };

    for (const auto& c : cases)
    {
        auto in = tickInputs ({ { ParamId::instrument, c.choice } });
        in.rulebookLoaded = true;
        MixState state;
        TickTargets out (in);
        applyPluginJobs (in, *rulebookFrom (jobs), state, out);

        SCOPED_TRACE (c.what);
        ASSERT_EQ (out.rackChoices.size(), c.choices.size());
        for (size_t i = 0; i < c.choices.size(); ++i)
        {
            EXPECT_EQ (out.rackChoices[i].slot, c.choices[i].slot);
            EXPECT_EQ (out.rackChoices[i].identifier, c.choices[i].identifier);
            EXPECT_EQ (out.rackChoices[i].format, c.choices[i].format);
        }
        // The type's key is remembered even when no slot was chosen, and that memory is what
        // applyPluginJobs compares against to serve a type only once.
        EXPECT_EQ (state.perMix.lastJobsKey, quenta::instrumentKeys[(size_t) c.choice]);
    }
}

TEST (GainPluginJobs, TheUsersOwnSlotIsUntouchedAndATypeIsServedOnce)
{
    // A key holds the empty name, so this entry matches every type. Its compressor job meets a
    // slot the user has set to a chosen plug-in, which leaves only the eq choice.
    const auto book = rulebookFrom (R"({ "plugin_jobs": { "": { "comp": { "id": "AnyComp" }, "eq": { "id": "AnyEq" } } } })");
    auto in = tickInputs ({ { ParamId::instrument, 0.0f } });
    in.rulebookLoaded = true;
    in.rackSlotModes[(size_t) RackSlot::compressor] = (int) RackSlotMode::chosenPlugin;
    MixState state;

    // An entry with an empty name serves every type, Auto ("unknown") too.
    TickTargets first (in);
    applyPluginJobs (in, *book, state, first);
    ASSERT_EQ (first.rackChoices.size(), 1u);
    EXPECT_EQ (first.rackChoices[0].slot, (int) RackSlot::eq);

    TickTargets again (in);
    applyPluginJobs (in, *book, state, again);
    EXPECT_TRUE (again.rackChoices.empty()) << "once per type";

    // Clearing perMix forgets the served key, so the same type is served again.
    state.perMix = {};
    TickTargets afterReset (in);
    applyPluginJobs (in, *book, state, afterReset);
    EXPECT_EQ (afterReset.rackChoices.size(), 1u);

    // Without a loaded rulebook, or without jobs, nothing happens and nothing is remembered.
    for (const char* document : { R"({ "plugin_jobs": {} })", R"({ "plugin_jobs": [ 1 ] })" })
    {
        MixState none;
        TickTargets out (in);
        applyPluginJobs (in, *rulebookFrom (document), none, out);
        EXPECT_TRUE (out.rackChoices.empty() && none.perMix.lastJobsKey.empty()) << document;
    }
    in.rulebookLoaded = false;
    MixState notLoaded;
    TickTargets out (in);
    applyPluginJobs (in, *book, notLoaded, out);
    EXPECT_TRUE (out.rackChoices.empty() && notLoaded.perMix.lastJobsKey.empty());
}

//==============================================================================
TEST (GainAutoVolume, TheEngineSetsTheVolumeForEightTicksThenTheUsersDragTakesIt)
{
    // The engine's level is the held fader plus the correction plus the held balance. That is -2 +
    // 1 - 0.5 = -1.5 on the first tick, and -2.2 + 1 - 0.5 = -1.7 from tick 4.
    auto in = tickInputs();
    MixState state;
    state.mapHeldFd = -2.0f;
    state.perMix.correctionDb = 1.0f;
    state.perMix.mapHeldBal = -0.5f;

    // Eight ticks keep the knob at the engine's level, moving it only beyond 0.3 dB.
    float knob = 0.0f;
    for (int tick = 1; tick <= 8; ++tick)
    {
        in = tickInputs ({ { ParamId::outTrim, knob } });
        // From tick 4 the engine's level is -1.7, only 0.2 dB from the knob's -1.5. That is inside
        // the 0.3 dB step, so the knob is not moved, though lastAutoVolume follows.
        state.mapHeldFd = tick < 4 ? -2.0f : -2.2f;
        TickTargets out (in);
        autoVolumeAndRide (in, state, out);
        const auto moves = movesOf (out, ParamId::outTrim);
        if (tick == 1)
            EXPECT_EQ (moves, std::vector<float> { -1.5f });
        else
            EXPECT_TRUE (moves.empty()) << "tick " << tick << ": within 0.3 dB";
        if (! moves.empty())
            knob = out.parameters.plain (ParamId::outTrim);
    }
    EXPECT_EQ (state.perMix.autoVolumeTicks, 8);
    EXPECT_NEAR (state.lastAutoVolume, -1.7f, 1.0e-5f);

    // Then a knob within 0.5 dB of the engine's last value is left alone; a larger drag is the user's.
    for (const auto& [drag, taken] : { std::pair { -1.3f, false }, std::pair { -1.1f, true } })
    {
        in = tickInputs ({ { ParamId::outTrim, drag } });
        TickTargets out (in);
        autoVolumeAndRide (in, state, out);
        EXPECT_TRUE (movesOf (out, ParamId::outTrim).empty());
        EXPECT_EQ (out.overrides[volOverride], taken) << drag;
        EXPECT_EQ (out.overridesWritten.test (volOverride), taken) << drag;
    }

    // Taken, the engine never moves the knob, until a reset hands it back.
    in = tickInputs ({ { ParamId::outTrim, 5.0f } });
    in.overrides[volOverride] = true;
    TickTargets taken (in);
    // Clearing the tick count would let the engine set the knob again, but the user's override
    // still blocks every move.
    state.perMix.autoVolumeTicks = 0;
    autoVolumeAndRide (in, state, taken);
    EXPECT_TRUE (movesOf (taken, ParamId::outTrim).empty());
}

TEST (GainAutoVolume, TheRideKnobFollowsTheRideWithinItsRangeAndReturnsToZeroWhenOff)
{
    struct Case
    {
        const char* what;
        bool rideOn;
        float rideDb, knob;
        std::vector<float> moves;
    };
    // The ride knob reaches only ±6 dB. A 9 dB ride moves it once to 6 and then leaves it there,
    // and -8 with the knob at -6 moves nothing. With the ride off, the knob returns to 0 from 0.2
    // dB but is left at 0.05 dB.
    const Case cases[] {
        { "ride 2 dB", true, 2.0f, 0.0f, { 2.0f } },
        { "within 0.3 dB", true, 2.0f, 1.75f, {} },
        { "beyond the knob's range: once to its end", true, 9.0f, 0.0f, { 6.0f } },
        { "beyond the knob's range: then still", true, 9.0f, 6.0f, {} },
        { "below the knob's range", true, -8.0f, -6.0f, {} },
        { "off: 0.05 dB stays", false, 3.0f, 0.05f, {} },
        { "off: 0.2 dB returns to 0", false, 3.0f, 0.2f, { 0.0f } },
    };

    for (const auto& c : cases)
    {
        auto in = tickInputs ({ { ParamId::autoRideOn, c.rideOn ? 1.0f : 0.0f }, { ParamId::autoRide, c.knob } });
        // The volume is the user's here, so only the ride knob can be moved by autoVolumeAndRide.
        in.overrides[volOverride] = true;
        MixState state;
        state.perMix.rideDb = c.rideDb;
        TickTargets out (in);
        autoVolumeAndRide (in, state, out);
        EXPECT_EQ (movesOf (out, ParamId::autoRide), c.moves) << c.what;
    }
}
