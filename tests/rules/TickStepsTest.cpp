// The rule engine's steps as functions of a tick's inputs, the rulebook and
// the mix state: tables of inputs against the targets they decide, with no
// processor, hub or home folder.
#include "chain/ParameterIds.h"
#include "rules/RuleEngine.h"
#include "rules/TickSteps.h"
#include "rules/VocalStageSwitches.h"
#include "support/TickFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace quenta::test;

// Moving a parameter through TickTargets writes into out's own copy of the parameters, snapped and
// clamped as the parameter would be, and records the requested value in out.moves. The TickInputs
// it was built from stay untouched.
TEST (TickParameters, AMoveSnapsAsTheParameterWouldAndIsSeenAtOnce)
{
    struct Case
    {
        const char* id;
        float moveTo, plain, normalised;
    };
    // The expected values trace through the ranges: trimPan spans -100..100, so 37 normalises to
    // (37 + 100) / 200 = 0.685. outTrim spans 48 dB, so 1.2 gives (1.2 + 24) / 48 = 0.525. The
    // instrument choice 30.6 rounds to 31 and normalises over kNumTrackTypes - 1.
    const Case cases[] {
        { ParamId::trimPan, 37.4f, 37.0f, 0.685f },  // a 1-step knob
        { ParamId::trimPan, 250.0f, 100.0f, 1.0f },  // clamped to the range
        { ParamId::outTrim, 1.23f, 1.2f, 0.525f },   // a 0.1 dB step
        { ParamId::mixLock, 0.7f, 1.0f, 1.0f },      // a switch is on or off
        { ParamId::instrument, 30.6f, 31.0f, 31.0f / (float) (quenta::kNumTrackTypes - 1) },
    };

    for (const auto& c : cases)
    {
        auto in = tickInputs();
        TickTargets out (in);
        out.move (c.id, c.moveTo);
        EXPECT_NEAR (out.parameters.plain (c.id), c.plain, 1.0e-5f) << c.id << " to " << c.moveTo;
        EXPECT_NEAR (out.parameters.normalised (c.id), c.normalised, 1.0e-5f) << c.id << " to " << c.moveTo;
        // The move list keeps the requested value, not the snapped one, as the 37.4 row shows.
        EXPECT_EQ (movesOf (out, c.id), std::vector<float> { c.moveTo });
        EXPECT_EQ (in.parameters.plain (c.id), tickInputs().parameters.plain (c.id)) << "the inputs stay as they were";
    }

    // A parameter that does not exist reads 0 and takes no move.
    TickTargets out (tickInputs());
    out.move ("noSuchKnob", 3.0f);
    EXPECT_TRUE (out.moves.empty());
    EXPECT_EQ (out.parameters.plain ("noSuchKnob"), 0.0f);
}

// detectOverrides compares each knob's current normalised value with the one MixState recorded at
// the last full tick. It flags the matching UserOverride only when the difference is beyond a
// tolerance, and marks in overridesWritten which flags it set.
TEST (TickOverrides, OnlyAMoveBeyondTheToleranceSinceTheLastFullTickIsTheUsers)
{
    struct Case
    {
        const char* id;
        UserOverride flag;
        float recordedNormalised, nowNormalised;
        bool flagged;
    };
    // On the pan knob one step is 1/200 = 0.005 normalised, so 0.505 counts as a move and 0.502
    // does not. On outTrim, 0.3 dB over the 48 dB span counts but 0.1 dB does not. noneRecorded
    // means no full tick has run yet, so nothing can be flagged.
    const Case cases[] {
        { ParamId::trimPan, panOverride, 0.5f, 0.505f, true },   // one step of the pan knob
        { ParamId::trimPan, panOverride, 0.5f, 0.502f, false },
        { ParamId::trimVerb, verbOverride, 0.2f, 0.21f, true },
        { ParamId::outTrim, volOverride, 0.5f, 0.5f + 0.3f / 48.0f, true },
        { ParamId::outTrim, volOverride, 0.5f, 0.5f + 0.1f / 48.0f, false },
        { ParamId::trimPan, panOverride, MixState::noneRecorded, 0.9f, false }, // before the first full tick
    };

    for (const auto& c : cases)
    {
        // The other knobs are where the last full tick recorded them.
        auto in = tickInputs();
        MixState state;
        state.lastTrimPan = in.parameters.normalised (ParamId::trimPan);
        state.lastTrimVerb = in.parameters.normalised (ParamId::trimVerb);
        state.lastOutTrim = in.parameters.normalised (ParamId::outTrim);

        in.parameters.set (c.id, { 0.0f, c.nowNormalised, nullptr });
        // The recorded value of the knob under test is then replaced, picked by id among the three
        // last* fields, with outTrim taking the final branch.
        const std::string id (c.id);
        (id == ParamId::trimPan ? state.lastTrimPan : id == ParamId::trimVerb ? state.lastTrimVerb : state.lastOutTrim) = c.recordedNormalised;

        TickTargets out (in);
        detectOverrides (state, out);
        EXPECT_EQ (out.overrides[(size_t) c.flag], c.flagged) << c.id << " " << c.recordedNormalised << " -> " << c.nowNormalised;
        // One flag is written when flagged and none otherwise, so the other two knobs, sitting at
        // their recorded values, are never flagged.
        EXPECT_EQ (out.overridesWritten.count(), c.flagged ? 1u : 0u) << c.id;
    }
}

TEST (TickLock, TheFirstDecidedMixLocksAndTheLockMirrorsIntoEveryOverride)
{
    struct Case
    {
        const char* what;
        bool settled, resetPending, master;
        int eqPasses;
        bool lockOn, autoLockDone, lastLock;
        bool decided, movesLockOn, overridesTo;
        bool overridesWritten;
    };
    // A mix is decided when the map is settled, no reset is pending, and either four or more EQ
    // passes have run or the instance is the master bus. The lock moves on only on the first
    // decision (autoLockDone false) and only if it is off. Overrides are written, all taking the
    // resulting lock state, only when that state differs from lastMixLock. The engine's lock, a
    // user's lock and a user's unlock each count as such a change.
    const Case cases[] {
        { "decided: locks once", true, false, false, 4, false, false, false, true, true, true, true },
        { "decided, already locked by the user", true, false, false, 4, true, false, true, true, false, true, false },
        { "decided before: an unlock is respected", true, false, false, 4, false, true, true, true, false, false, true },
        { "three passes are not enough", true, false, false, 3, false, false, false, false, false, false, false },
        { "a pending reset makes the map stale", true, true, false, 9, false, false, false, false, false, false, false },
        { "the master bus needs no EQ passes", true, false, true, 0, false, false, false, true, true, true, true },
        { "unsettled", false, false, true, 9, false, false, false, false, false, false, false },
        { "the user locks", false, false, false, 0, true, false, false, false, false, true, true },
    };

    for (const auto& c : cases)
    {
        // In these fixtures mode 1 marks the master bus and mode 0 a channel strip.
        auto in = tickInputs ({ { ParamId::mode, c.master ? 1.0f : 0.0f }, { ParamId::mixLock, c.lockOn ? 1.0f : 0.0f } });
        in.map.settled = c.settled;
        MixState state;
        state.resetPending = c.resetPending;
        state.perMix.eqPassCount = c.eqPasses;
        state.autoLockDone = c.autoLockDone;
        state.lastMixLock = c.lastLock;

        TickTargets out (in);
        autoLock (in, state, out);

        SCOPED_TRACE (c.what);
        EXPECT_EQ (state.mixDecided, c.decided);
        EXPECT_EQ (movesOf (out, ParamId::mixLock), c.movesLockOn ? std::vector<float> { 1.0f } : std::vector<float> {});
        EXPECT_EQ (out.overridesWritten.all(), c.overridesWritten);
        for (bool flag : out.overrides)
            EXPECT_EQ (flag, c.overridesWritten ? c.overridesTo : false);
        // autoLockDone latches: once set it stays set, and any decided tick sets it.
        EXPECT_EQ (state.autoLockDone, c.autoLockDone || c.decided);
    }
}

// Outside a restore, resetMix asks the render thread for an analysis reset, marks it pending and
// moves the lock off; during a restore none of these happen. In both cases only the pan override
// is cleared, service attempts are reset, the auto-lock may fire again and the held instrument is
// dropped, while the detected instrument is kept.
TEST (TickReset, ANewMixAsksTheRenderThreadAndUnlocksExceptDuringARestore)
{
    for (bool duringRestore : { false, true })
    {
        auto in = tickInputs ({ { ParamId::mixLock, 1.0f } });
        // Every override starts set, so the test can see that exactly one, the pan, is cleared.
        in.overrides.fill (true);
        MixState state;
        state.autoLockDone = true;
        state.perMix.heldInstrumentKey = "bass";
        state.detectedInstrument = "bass";

        TickTargets out (in);
        resetMix (duringRestore, state, out);

        SCOPED_TRACE (duringRestore ? "during a restore" : "a new mix");
        EXPECT_EQ (out.requestAnalysisReset, ! duringRestore);
        EXPECT_EQ (state.resetPending, ! duringRestore);
        EXPECT_EQ (movesOf (out, ParamId::mixLock), duringRestore ? std::vector<float> {} : std::vector<float> { 0.0f });
        EXPECT_FALSE (out.overrides[panOverride]);
        EXPECT_TRUE (out.overrides[volOverride]) << "only the pan is handed back";
        EXPECT_EQ (out.overridesWritten.count(), 1u);
        EXPECT_TRUE (out.resetServiceAttempts);
        EXPECT_FALSE (state.autoLockDone);
        EXPECT_TRUE (state.perMix.heldInstrumentKey.empty());
        EXPECT_EQ (state.detectedInstrument, "bass");
    }
}

// The reset runs in two steps. followHubGeneration reacts only when the hub's generation differs
// from the one last seen, and finishAnalysisReset clears the per-mix state only once the render
// thread reports the reset as taken.
TEST (TickReset, TheSessionGenerationAndATakenResetEachActOnce)
{
    MixState state;
    state.seenHubGeneration = 3;
    state.perMix.eqPassCount = 4;
    state.perMix.roleKey = "lead";
    state.detectedInstrument = "piano";

    auto in = tickInputs();
    // Equal to seenHubGeneration, so no reset is requested.
    in.hubGeneration = 3;
    TickTargets same (in);
    followHubGeneration (in, state, same);
    EXPECT_FALSE (same.requestAnalysisReset);

    in.hubGeneration = 4;
    TickTargets bumped (in);
    followHubGeneration (in, state, bumped);
    EXPECT_TRUE (bumped.requestAnalysisReset);
    EXPECT_EQ (state.seenHubGeneration, 4);
    EXPECT_TRUE (state.resetPending);

    // The render thread has not taken it: the engine's members stay.
    TickTargets waiting (in);
    finishAnalysisReset (in, state, waiting);
    EXPECT_EQ (state.perMix.eqPassCount, 4);
    EXPECT_FALSE (waiting.clearRole);

    in.analysisResetTaken = true;
    TickTargets taken (in);
    // Once taken, perMix is cleared (EQ passes back to 0, role key empty), the pending flag drops,
    // the role is cleared and the held balance returns to 0 dB.
    finishAnalysisReset (in, state, taken);
    EXPECT_EQ (state.perMix.eqPassCount, 0);
    EXPECT_TRUE (state.perMix.roleKey.empty());
    EXPECT_FALSE (state.resetPending);
    EXPECT_TRUE (taken.clearRole);
    EXPECT_EQ (taken.heldBalanceDb, 0.0f);
    EXPECT_EQ (state.detectedInstrument, "piano") << "the instrument survives a new mix";
}

TEST (TickPan, TheKnobFollowsThePlacementForEightTicksOrMirrorsTheSweep)
{
    struct Case
    {
        const char* what;
        const char* lastKey;
        bool autoPan, sweepSwitch, sweepActive, panOverridden;
        int ticksBefore;
        float widthPercent, hubPan, knob;
        std::vector<float> moves;
        int ticksAfter;
    };
    const float pi = juce::MathConstants<float>::pi;
    // The placement target is hubPan times widthPercent in pan units, clamped to ±100: 0.6 at 100%
    // gives 60, 0.6 at 50% gives 30, and 0.8 at 200% gives 160, held at 100. A knob already within
    // a step (59.5 against 60) takes no move but still spends a tick, and from eight ticks on the
    // placement stops moving the knob. With the sweep switch on, the knob mirrors the sweep,
    // without counting ticks: 60 while it glides, 0 at rest.
    const Case cases[] {
        { "placed", "guitar", true, false, false, false, 0, 100.0f, 0.6f, 0.0f, { 60.0f }, 1 },
        { "narrowed by the width", "guitar", true, false, false, false, 3, 50.0f, 0.6f, 0.0f, { 30.0f }, 4 },
        { "wider than the field", "guitar", true, false, false, false, 3, 200.0f, 0.8f, 0.0f, { 100.0f }, 4 },
        { "already within a step", "guitar", true, false, false, false, 7, 100.0f, 0.6f, 59.5f, {}, 8 },
        { "after eight ticks it lets go", "guitar", true, false, false, false, 8, 100.0f, -0.6f, 60.0f, {}, 8 },
        { "Auto Pan off", "guitar", false, false, false, false, 0, 100.0f, 0.6f, 0.0f, {}, 0 },
        { "the user's pan", "guitar", true, false, false, true, 0, 100.0f, 0.6f, 0.0f, {}, 0 },
        { "still listening: no tick is spent", "unknown", true, false, false, false, 0, 100.0f, 0.6f, 0.0f, {}, 0 },
        { "before the first tick knew anything", "", true, false, false, false, 0, 100.0f, 0.6f, 0.0f, {}, 0 },
        { "the sweep glides", "guitar", true, true, true, false, 9, 100.0f, 0.6f, 0.0f, { 60.0f }, 9 },
        { "the sweep at rest", "guitar", true, true, false, false, 0, 100.0f, 0.6f, 33.0f, { 0.0f }, 0 },
        { "the user's pan beats the sweep", "guitar", true, true, true, true, 0, 100.0f, 0.6f, 0.0f, {}, 0 },
    };

    for (const auto& c : cases)
    {
        // Auto Pan off, a user's pan override, or an instrument key that is empty or "unknown"
        // each give no move and spend no tick.
        auto in = tickInputs ({ { ParamId::autoPan, c.autoPan ? 1.0f : 0.0f }, { ParamId::trimPan, c.knob } });
        in.overrides[panOverride] = c.panOverridden;
        in.panSweep = { c.sweepActive, 0.6f, pi / 2.0 };
        MixState state;
        state.panSweepSwitch = c.sweepSwitch;
        state.perMix.autoPanTicks = c.ticksBefore;
        state.widthPercent = c.widthPercent;
        state.hubPanTarget = c.hubPan;
        // lastTrimPan starts at 0.25 so the test can see whether autoPan updated it.
        state.lastTrimPan = 0.25f;
        state.lastInstrumentKey = c.lastKey;

        TickTargets out (in);
        autoPan (in, state, out);

        SCOPED_TRACE (c.what);
        const auto moves = movesOf (out, ParamId::trimPan);
        ASSERT_EQ (moves.size(), c.moves.size());
        for (size_t i = 0; i < moves.size(); ++i)
            EXPECT_NEAR (moves[i], c.moves[i], 1.0e-4f);
        EXPECT_EQ (state.perMix.autoPanTicks, c.ticksAfter);

        // The engine's own move is recorded as seen, so it never reads as the user's.
        EXPECT_FLOAT_EQ (state.lastTrimPan, c.moves.empty() ? 0.25f : out.parameters.normalised (ParamId::trimPan));
    }
}

// A non-zero Track Type choice wins over the name (31 picks the loop). With choice 0 the name is
// matched to a key, and a name with no match gives "unknown". The key is also stored as
// lastInstrumentKey, and decideTrackFlags marks the kick as the kick source and the bass family as
// ducking under it.
TEST (TickIdentity, TheTrackIsKnownByItsChoiceOrItsName)
{
    struct Case
    {
        const char* trackName;
        float choice;
        const char* key;
        bool kick, duck, unknown;
    };
    const Case cases[] {
        { "Kick In", 0.0f, "kick", true, false, false },
        { "Sub 808", 0.0f, "sub bass", false, true, false },
        { "Bass DI", 0.0f, "bass", false, true, false },
        { "Lead Vox 2", 0.0f, "lead vocals", false, false, false },
        { "Take 7", 0.0f, "unknown", false, false, true },
        { "Take 7", 31.0f, "loop", false, false, false },       // "Loop / Group" chosen
        { "Kick In", 31.0f, "loop", false, false, false },      // the choice beats the name
    };

    for (const auto& c : cases)
    {
        auto in = tickInputs ({ { ParamId::instrument, c.choice } });
        in.trackName = c.trackName;
        MixState state;
        TickTargets out (in);

        const auto key = identifyInstrument (in, state, out);
        decideTrackFlags (key, out);

        SCOPED_TRACE (c.trackName);
        EXPECT_EQ (key, c.key);
        EXPECT_EQ (state.lastInstrumentKey, c.key);
        EXPECT_EQ (*out.isKickSource, c.kick);
        EXPECT_EQ (*out.duckUnderKick, c.duck);
        EXPECT_EQ (*out.instrumentUnknown, c.unknown);
    }
}

// The classifier starts only for an Auto track (choice 0) whose name identifies nothing, and only
// while rendering live. Offline rendering, a recognised name or a chosen type keep it off, and
// feedClassifier follows the same decision.
TEST (TickIdentity, TheClassifierListensToAnUnnamedAutoTrackOnlyWhileLive)
{
    struct Case
    {
        const char* trackName;
        float choice;
        bool offline;
        bool starts;
    };
    const Case cases[] { { "Take 7", 0.0f, false, true }, { "Take 7", 0.0f, true, false },
                         { "Kick In", 0.0f, false, false }, { "Take 7", 5.0f, false, false } };

    for (const auto& c : cases)
    {
        auto in = tickInputs ({ { ParamId::instrument, c.choice } });
        in.trackName = c.trackName;
        in.offline = c.offline;
        MixState state;
        TickTargets out (in);
        identifyInstrument (in, state, out);

        EXPECT_EQ (out.classifier == TickTargets::Classifier::start, c.starts) << c.trackName << " offline " << c.offline;
        EXPECT_EQ (*out.feedClassifier, c.starts);
    }
}

TEST (TickIdentity, ANewInstrumentHoldsForEightTicksAndRetiresTheClassifierSixLater)
{
    // An unnamed Auto track the classifier hears, on ticks with a fresh
    // spectrum: first a bass, then a piano.
    MixState state;
    auto in = tickInputs();
    in.trackName = "Take 7";
    in.classifier = heard ("bass guitar");

    auto tickOnce = [&]
    {
        // Each tick is marked as having a fresh spectrum, with a band reading that matches no band
        // rule, so the key comes from the classifier's label alone.
        state.skipSpectrum = false;
        state.features.frequencyBands = { { "mid", 0.8 } }; // heard, but no band rule holds
        TickTargets out (in);
        const auto key = identifyInstrument (in, state, out);
        return std::make_pair (key, out.classifier);
    };

    // Nothing is held yet, so the first tick takes the bass at once and starts the classifier.
    const auto first = tickOnce();
    EXPECT_EQ (first.second, TickTargets::Classifier::start);
    ASSERT_EQ (first.first, "bass");

    in.classifier = heard ("piano");
    // After the label turns to piano, the bass holds for seven more ticks and the piano takes over
    // on the eighth.
    for (int tick = 1; tick <= 8; ++tick)
        EXPECT_EQ (tickOnce().first, tick < 8 ? "bass" : "piano") << "tick " << tick;

    // The tick that took the piano was its first stable one; the classifier
    // stops on the sixth.
    for (int stableTick = 2; stableTick <= 6; ++stableTick)
    {
        const auto classifier = tickOnce().second;
        EXPECT_EQ (classifier == TickTargets::Classifier::stop, stableTick == 6) << "stable tick " << stableTick;
    }
    // The classifier's stop is recorded in state.clapRetired.
    EXPECT_TRUE (state.clapRetired);
}

// Row three worked through: a peak hold of 0.9 is about -0.9151 dBFS, and with 2 dB of held trim
// it sits at about 1.0849 dBFS. That is 4.0849 dB over the -3 dB ceiling, so half, about 2.04 dB,
// comes off the trim and leaves about -0.04 dB. A full-scale peak is 3 dB over and loses 1.5 dB. A
// zero peak hold moves nothing.
TEST (TickGain, PeaksAboveMinusThreeDbTakeHalfTheirExcessFromTheTrim)
{
    struct Case
    {
        float heldTrimDb;
        double peakHold;
        const char* key;
        float vocalForward;
        float fileGainDb, faderDb;
    };
    const Case cases[] {
        { 0.0f, 0.5, "guitar", 3.0f, 0.0f, 0.0f },               // -6 dB: within the ceiling
        { 2.0f, 0.5, "guitar", 0.0f, 2.0f, 0.0f },               // -6 dB + 2 dB held trim: still within
        { 2.0f, 0.9, "guitar", 0.0f, 2.0f - 0.5f * (2.0f - 0.9151f + 3.0f), 0.0f },
        { 0.0f, 1.0, "guitar", 0.0f, -1.5f, 0.0f },              // a full-scale peak
        { 0.0f, 0.0, "lead vocals", 3.0f, 0.0f, 3.0f },          // the vocal macro moves a voice only
    };

    for (const auto& c : cases)
    {
        // The vocal-forward macro raises the fader by its own amount for lead vocals and leaves
        // the guitar's fader at 0.
        auto in = tickInputs ({ { ParamId::macVocal, c.vocalForward } });
        in.inputPeakHold = c.peakHold;
        MixState state;
        state.mapHeldFg = c.heldTrimDb;
        state.features.detectedInstrument = c.key;
        TickTargets out (in);
        HubPublication publication;
        decideOutputOffsets (in, state, out, publication);

        EXPECT_NEAR (*out.fileGainDb, c.fileGainDb, 1.0e-3f) << c.heldTrimDb << " dB, peak " << c.peakHold;
        EXPECT_NEAR (*out.faderDb, c.faderDb, 1.0e-6f) << c.key;
    }
}

TEST (TickRole, TheSuggestedRoleFollowsTheKeyThenTheSongMap)
{
    struct Case
    {
        const char* key;
        bool settled;
        float active, range, bright;
        bool vocalInSession;
        const char* role;
    };
    // Fixed keys map straight to a role whatever the map says: kick is foundation, snare and
    // shaker are rhythmic, lead vocals lead, and backing vocals support. Pad and piano need a
    // settled map and read support until then. A pad with brightness 0.3 is textural but 0.2 is
    // support. A piano active 20% of the time is an accent and 60% makes it lead, unless a lead
    // vocal is in the session, which leaves it support.
    const Case cases[] {
        { "kick", false, 0.0f, 0.0f, 0.0f, false, "foundation" },
        { "snare", false, 0.0f, 0.0f, 0.0f, false, "rhythmic" },
        { "lead vocals", false, 0.0f, 0.0f, 0.0f, false, "lead" },
        { "backing vocals", false, 0.0f, 0.0f, 0.0f, false, "support" },
        { "shaker", false, 0.0f, 0.0f, 0.0f, false, "rhythmic" },
        { "pad", true, 80.0f, 5.0f, 0.3f, false, "textural" },
        { "pad", true, 80.0f, 5.0f, 0.2f, false, "support" },
        { "piano", true, 20.0f, 12.0f, 0.0f, false, "accent" },
        { "piano", true, 60.0f, 12.0f, 0.0f, false, "lead" },
        { "piano", true, 60.0f, 12.0f, 0.0f, true, "support" },   // a singer leads the session
        { "piano", false, 20.0f, 12.0f, 0.0f, false, "support" }, // not heard enough yet
    };

    for (const auto& c : cases)
    {
        auto in = tickInputs();
        in.map.settled = c.settled;
        in.map.activePercent = c.active;
        in.map.dynamicRangeDb = c.range;
        in.sessionHasLeadVocal = c.vocalInSession;
        MixState state;
        state.perMix.mapBright = c.bright;
        EXPECT_EQ (suggestRole (in, state, c.key), c.role) << c.key << " active " << c.active << " range " << c.range;
    }
}

TEST (TickRulebook, EveryTickAppliesTheLimiterCeilingAndResonanceReadAtLoad)
{
    struct Case
    {
        const char* document;
        float ceiling, resonance;
    };
    // With no value the ceiling is -0.3 dBFS as a linear gain and the resonance strength is 0, and
    // a strength above 1 is held at 1. A mistyped entry (a string ceiling, a bare number where an
    // object belongs, a section given as a string) falls back to the defaults, as does a negative
    // strength.
    const Case cases[] {
        { "{}", std::pow (10.0f, -0.3f / 20.0f), 0.0f },
        { R"({ "gain": { "fader_peak_ceiling_dbfs": -1.0 }, "eq": { "resonance": { "strength": 0.4 } } })", std::pow (10.0f, -1.0f / 20.0f), 0.4f },
        // A ceiling under the quietest level a rulebook may set acts as that level, not as silence.
        { R"({ "gain": { "fader_peak_ceiling_dbfs": -120 }, "eq": { "resonance": { "strength": 3 } } })", std::pow (10.0f, -60.0f / 20.0f), 1.0f },
        { R"({ "gain": { "fader_peak_ceiling_dbfs": "high" }, "eq": { "resonance": 0.5 } })", std::pow (10.0f, -0.3f / 20.0f), 0.0f },
        { R"({ "gain": "loud", "eq": { "resonance": { "strength": -2 } } })", std::pow (10.0f, -0.3f / 20.0f), 0.0f },
    };

    for (const auto& c : cases)
    {
        const auto book = rulebookFrom (c.document);
        TickTargets out (tickInputs());
        applyLimiterCeiling (*book, out);
        applyResonanceStrength (*book, out);
        EXPECT_NEAR (*out.limiterCeiling, c.ceiling, 1.0e-6f) << c.document;
        EXPECT_NEAR (*out.resonanceStrength, c.resonance, 1.0e-6f) << c.document;
    }
}

TEST (TickNeutralChain, ALoopIsStagedFilteredAndGluedAndNothingElse)
{
    // The width macro sits at 60 so the test can see the loop path keep it in state.widthPercent.
    auto in = tickInputs ({ { ParamId::macWidth, 60.0f } });
    in.saturation = { true, true, true, true, 0.01f, 0.3f }; // a drive that is nothing already stays
    in.stereo = { true, 120.0f, true, 8000.0f, 3.0f, true, 1.4f };
    MixState state;
    state.features.rmsDbfs = -24.0;
    state.features.peakDbfs = -12.0;
    state.panSweepSwitch = true;
    TickTargets out (in);

    // The gain offsets are read back from out rather than fixed by the test, so the publication's
    // level must equal the RMS plus both offsets whatever the rulebook's -18 dBFS target makes of
    // them.
    const auto publication = decideNeutralChain (in, rulebookFrom (R"({ "gain": { "target_rms_dbfs": -18 } })"), state, out);

    EXPECT_EQ (publication.instrumentKey, "loop");
    EXPECT_NEAR (publication.levelDb, -24.0 + *out.fileGainDb + *out.faderDb, 1.0e-4);
    EXPECT_FALSE (publication.suggestedRole.has_value());
    EXPECT_EQ (state.widthPercent, 60.0f);

    // The loop is filtered by a single high-pass band at 24 Hz, and state's EQ band count is kept
    // in step.
    ASSERT_EQ (out.eqBands->size(), 1u);
    EXPECT_EQ (out.eqBands->front().kind, "hpf");
    EXPECT_EQ (out.eqBands->front().freqHz, 24.0);
    EXPECT_EQ (state.eqBandCount, 1);

    // The glue is the main compressor at 2:1 with its threshold at the RMS moved by the file gain,
    // while the second compressor is off.
    EXPECT_TRUE (out.mainCompressor->active);
    EXPECT_EQ (out.mainCompressor->ratio, 2.0);
    EXPECT_NEAR (out.mainCompressor->thresholdDb, -24.0 + *out.fileGainDb, 1.0e-4);
    EXPECT_FALSE (out.secondCompressor->active);

    // Every other stage is switched off: all saturation flavours, the de-esser (its frequency
    // reset to 7000 Hz), the transient shaper, all three sends, both kick flags, the vocal rider,
    // and the pan sweep in state and in the targets.
    EXPECT_FALSE (out.saturation->enabled || out.saturation->tape || out.saturation->tube || out.saturation->console);
    EXPECT_EQ (out.saturation->drive, 0.01f);
    EXPECT_EQ (out.saturation->splitCoefficient, 0.3f);
    EXPECT_FALSE (out.deEsser->active);
    EXPECT_EQ (out.deEsser->frequencyHz, 7000.0f);
    EXPECT_FALSE (out.transientShaper->enabled);
    EXPECT_FALSE (out.sends->reverbOn || out.sends->reverb2On || out.sends->delayOn);
    EXPECT_FALSE (*out.isKickSource || *out.duckUnderKick);
    EXPECT_FALSE (out.vocalRider->enabled);
    EXPECT_FALSE (state.panSweepSwitch);
    EXPECT_FALSE (out.panSweep->active);

    // The stereo stage loses its treatments and keeps the width it had.
    EXPECT_FALSE (out.stereo->monoLows || out.stereo->sideShelf);
    // The low-mono frequency and side shelf are reset to 40 Hz and 0 dB even though both
    // treatments are off.
    EXPECT_EQ (out.stereo->monoLowsHz, 40.0f);
    EXPECT_EQ (out.stereo->sideShelfDb, 0.0f);
    EXPECT_TRUE (out.stereo->widthEnabled);
    EXPECT_EQ (out.stereo->width, 1.4f);

    // A drive that does something is turned off.
    in.saturation.drive = 5.0f;
    TickTargets driven (in);
    // emptyRulebook is enough here, since only the drive is checked.
    decideNeutralChain (in, emptyRulebook(), state, driven);
    EXPECT_EQ (driven.saturation->drive, 0.0f);
}

TEST (TickListening, ASingingTrackStartsTheTranscriptionOnceWhileAskedTo)
{
    struct Case
    {
        const char* key;
        bool whisper, startedBefore;
        bool starts, feeds;
    };
    // Starting needs a singing key, the whisper switch on and no earlier start. Feeding needs only
    // a singing key with the switch on, so a backing vocal already started is fed but not started
    // again.
    const Case cases[] { { "lead vocals", true, false, true, true },  { "backing vocals", true, true, false, true },
                         { "lead vocals", false, true, false, false }, { "guitar", true, true, false, false } };

    for (const auto& c : cases)
    {
        auto in = tickInputs ({ { ParamId::whisper, c.whisper ? 1.0f : 0.0f } });
        MixState state;
        state.whisperStarted = c.startedBefore;
        TickTargets out (in);
        vocalListener (c.key, state, out);
        EXPECT_EQ (out.startTranscriber, c.starts) << c.key;
        EXPECT_EQ (*out.feedTranscriber, c.feeds) << c.key;
        // This holds trivially unless a start was expected, in which case whisperStarted must now
        // be set.
        EXPECT_TRUE (state.whisperStarted || ! c.whisper || ! c.starts);
    }
}

//==============================================================================
// The tick's order, with a host that records what the tick asked of it.
TEST (TickOrder, EachPathPublishesOnceAndHandsEverythingToTheApplier)
{
    struct Case
    {
        const char* what;
        float mode, instrument;
        const char* trackName;
        size_t publications;
        const char* publishedKey;
        bool recordsTrims;
        bool asksTheService;
    };
    // The master bus publishes nothing, records no trims and asks nothing. The loop publishes once
    // as "loop" but records no trims and does not ask. A channel strip does all three. Every path
    // applies exactly one set of targets.
    const Case cases[] {
        { "master bus", 1.0f, 0.0f, "Mix Bus", 0, "", false, false },
        { "loop", 0.0f, 31.0f, "Drum Loop", 1, "loop", false, false },
        { "channel strip", 0.0f, 0.0f, "Bass DI", 1, "bass", true, true },
    };

    for (const auto& c : cases)
    {
        RuleEngine engine;
        RecordingHost host;
        host.placement = { "foundation", -0.3f };
        auto in = tickInputs ({ { ParamId::mode, c.mode }, { ParamId::instrument, c.instrument } });
        in.trackName = c.trackName;

        engine.tick (in, host);

        SCOPED_TRACE (c.what);
        ASSERT_EQ (host.applied.size(), 1u);
        ASSERT_EQ (host.publications.size(), c.publications);
        if (c.publications > 0)
        {
            EXPECT_EQ (host.publications[0].instrumentKey, c.publishedKey);
            // The placement's -0.3 pan reaches hubPanTarget on every path that published.
            EXPECT_EQ (engine.state.hubPanTarget, -0.3f);
        }
        EXPECT_EQ (engine.state.lastTrimPan != MixState::noneRecorded, c.recordsTrims);
        EXPECT_EQ (host.brainQuestions.size(), c.asksTheService ? 1u : 0u);
        EXPECT_TRUE (host.applied[0].limiterCeiling.has_value()) << "every path applies the ceiling";
    }
}

TEST (TickOrder, TheServiceIsAskedAboutTheTrackAsThisTickKnowsItAndItsReplyDecides)
{
    // A valid reply from the service overrides the rulebook: its file gain lands in the map plan,
    // and its compressor ratio and de-esser reach the applied targets.
    auto reply = std::make_shared<BrainClient::Blob>();
    reply->valid = true;
    reply->gain.fileGainDb = -4.0;
    reply->comp.ratio = 7.0;
    reply->deess.active = true;

    RuleEngine engine;
    RecordingHost host;
    host.serviceReply = reply;
    // A style registered as "bright", so a followed broadcast can name it.
    host.styles["bright"] = ReloadedRulebook { rulebookFrom ("{}"), "Bright" };
    auto in = tickInputs();
    in.trackName = "Bass DI";
    in.currentStyle = "smooth";

    engine.tick (in, host);
    ASSERT_EQ (host.brainQuestions.size(), 1u);
    EXPECT_EQ (host.brainQuestions[0].style, "smooth");
    EXPECT_EQ (host.brainQuestions[0].trackName, "Bass DI");
    // The question carries the instrument the same tick identified from the name, not one left
    // from an earlier tick.
    EXPECT_EQ (host.brainQuestions[0].instrument, "bass");
    EXPECT_EQ (engine.state.mapPlan.fileGainDb, -4.0);
    EXPECT_EQ (host.applied[0].mainCompressor->ratio, 7.0);
    EXPECT_TRUE (host.applied[0].deEsser->active);

    // A followed broadcast's engineer is the style asked about on its tick;
    // without a reply the rulebook decides again.
    in.broadcast = { 1, true, 2, "bright", {} };
    host.serviceReply = nullptr;
    engine.tick (in, host);
    ASSERT_EQ (host.brainQuestions.size(), 2u);
    EXPECT_EQ (host.brainQuestions[1].style, "bright");
    // Without the reply, the de-esser the service switched on is off again.
    EXPECT_FALSE (host.applied[1].deEsser->active);
}

// The publication carries the identified key, the track name, the rulebook status as the style
// name and the suggested role. While the song map is young its level is the input RMS. The hub's
// placement role "support" is applied over the suggested "lead".
TEST (TickOrder, AStripPublishesItsNamesRoleAndLevelAndTakesTheHubsRole)
{
    RuleEngine engine;
    RecordingHost host;
    host.placement = { "support", 0.4f };
    auto in = tickInputs();
    in.trackName = "Lead Vox";
    in.rulebookStatus = "Warm";
    in.inputRmsDb = -20.0f;

    engine.tick (in, host);
    ASSERT_EQ (host.publications.size(), 1u);
    const auto& publication = host.publications[0];
    EXPECT_EQ (publication.instrumentKey, "lead vocals");
    EXPECT_EQ (publication.trackName, "Lead Vox");
    EXPECT_EQ (publication.styleName, "Warm");
    EXPECT_EQ (publication.suggestedRole, "lead");
    EXPECT_NEAR (publication.levelDb, -20.0, 1.0e-6) << "the input level while the map is young";
    EXPECT_EQ (host.applied[0].role->key, "support");

    // The same role on the next tick changes no text; the user's own role wins.
    engine.tick (in, host);
    EXPECT_FALSE (host.applied[1].role.has_value());
    in.userRole = "accent";
    engine.tick (in, host);
    EXPECT_EQ (host.applied[2].role->key, "accent");
    // A user's role replaces the hub's and is applied with confidence 2.
    EXPECT_EQ (host.applied[2].role->confidence, 2);
}

// What an instance knows before its first tick (its parameters, the
// instrument it holds from a restored map, its name) tells which vocal
// stages' delays that tick switches in, so it can report them beforehand.
TEST (TickOrder, TheFirstTickSwitchesInTheVocalDelaysKnownBeforeIt)
{
    // Turns a key into its Track Type choice, its index in instrumentKeys; a key not in the list
    // gives the list's size.
    const auto choice = [] (const char* key) {
        const auto& keys = quenta::instrumentKeys;
        return (float) std::distance (keys.begin(), std::find (keys.begin(), keys.end(), std::string (key)));
    };
    struct Case
    {
        const char* what;
        float instrument;
        const char* held;
        const char* trackName;
        bool masterBus, cleanVocal, pitch, pitchSlotReady;
        bool denoiser, shifter;
    };
    // Precedence, read from the rows: the Track Type choice, then the held instrument, then the
    // track name. The denoiser follows a vocal key with Clean Vocal on. The shifter follows the
    // Pitch switch for any strip that is not a loop, unless a plug-in is ready in the pitch slot.
    // A loop or the master bus gets neither.
    const Case cases[] {
        { "an unnamed Auto track with both on: only the corrector", 0.0f, "", "", false, true, true, false, false, true },
        { "named as a voice", 0.0f, "", "Lead Vox", false, true, false, false, true, false },
        { "a held voice", 0.0f, "backing vocals", "", false, true, true, false, true, true },
        { "a held voice outranks the name", 0.0f, "vocals", "Bass DI", false, true, false, false, true, false },
        { "a held bass outranks a vocal name", 0.0f, "bass", "Vox", false, true, false, false, false, false },
        { "the Track Type outranks the name", choice ("lead vocals"), "", "Kick In", false, true, false, false, true, false },
        { "the Track Type outranks the held voice", choice ("piano"), "vocals", "", false, true, true, false, false, true },
        { "a voice with Clean Vocal off", choice ("vocals"), "", "", false, false, true, false, false, true },
        { "a plug-in corrects in the pitch slot", choice ("vocals"), "", "", false, false, true, true, false, false },
        { "a loop gets the neutral chain", choice ("loop"), "", "Vox Loop", false, true, true, false, false, false },
        { "the master bus", choice ("vocals"), "", "", true, true, true, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto in = tickInputs ({ { ParamId::mode, c.masterBus ? 1.0f : 0.0f },
                                { ParamId::instrument, c.instrument },
                                { ParamId::cleanVocal, c.cleanVocal ? 1.0f : 0.0f },
                                { ParamId::pitch, c.pitch ? 1.0f : 0.0f } });
        in.trackName = c.trackName;
        in.rackSlotReady[(size_t) RackSlot::pitch] = c.pitchSlotReady;

        // The prediction is made without running a tick, and the engine's first tick below must
        // agree with it.
        const auto known = vocalDelaysBeforeListening (instrumentKnownBeforeListening (in.parameters, c.held, c.trackName),
                                                       in.parameters, c.pitchSlotReady);
        EXPECT_EQ (known.denoiser, c.denoiser);
        EXPECT_EQ (known.shifter, c.shifter);

        // A restore holds the instrument as the engine's own.
        RuleEngine engine;
        engine.state.perMix.heldInstrumentKey = c.held;
        engine.state.detectedInstrument = c.held;
        RecordingHost host;
        engine.tick (in, host);
        ASSERT_EQ (host.applied.size(), 1u);
        const auto& out = host.applied[0];
        // A cleanVocal or pitchLatencyIncluded left unset counts as off.
        EXPECT_EQ (out.cleanVocal.value_or (false), c.denoiser) << "the tick's clean-up";
        EXPECT_EQ (out.pitchLatencyIncluded.value_or (false), c.shifter) << "the tick's corrector delay";
    }
}

// A rulebook reloaded through the host resets the mix within the same tick. The analysis reset is
// requested, the new -2 dBFS ceiling is applied, the publication carries the new name, and the
// lock that started on is off by the time the lock step runs.
TEST (TickOrder, ARulebookEditedOnDiskStartsTheMixOverAndRulesThisTick)
{
    RuleEngine engine;
    RecordingHost host;
    host.reload = ReloadedRulebook { rulebookFrom (R"({ "gain": { "fader_peak_ceiling_dbfs": -2.0 } })"), "Edited" };
    auto in = tickInputs ({ { ParamId::mixLock, 1.0f } });
    in.trackName = "Piano";

    engine.tick (in, host);
    const auto& out = host.applied[0];
    EXPECT_TRUE (out.requestAnalysisReset);
    EXPECT_NEAR (*out.limiterCeiling, std::pow (10.0f, -2.0f / 20.0f), 1.0e-6f);
    EXPECT_EQ (host.publications[0].styleName, "Edited");
    EXPECT_FALSE (out.parameters.on (ParamId::mixLock)) << "the reset unlocked before the lock step looked";
}

TEST (TickOrder, TheEqCarvesTheClashThatThisTicksPublicationFound)
{
    // The hub answers the publication with a shared lane at 250 Hz: the EQ
    // of the same tick carves it, not the next one's.
    RuleEngine engine;
    RecordingHost host;
    host.placement = { "support", 0.0f, true, 250.0f, -3.0f };
    auto in = tickInputs();
    in.trackName = "Guitar";
    in.sampleRate = 48000.0;
    // 4096 samples of a 0.3-amplitude sine fill the mono snapshot, and monoSamplesWritten marks
    // them all as new, so the tick has a fresh spectrum to analyse.
    for (int i = 0; i < 4096; ++i)
        in.monoSnapshot.push_back (0.3f * (float) std::sin (0.13 * i));
    in.monoSamplesWritten = in.monoSnapshot.size();

    engine.tick (in, host);
    ASSERT_EQ (host.applied.size(), 1u);
    ASSERT_TRUE (host.applied[0].eqBands.has_value()) << "a fresh spectrum: the EQ decides";
    const auto& bands = *host.applied[0].eqBands;
    // Only the carve appears: a single cut at the shared lane's 250 Hz with the hub's -3 dB.
    ASSERT_EQ (bands.size(), 1u);
    EXPECT_EQ (bands[0].kind, "cut");
    EXPECT_EQ (bands[0].freqHz, 250.0);
    EXPECT_EQ (bands[0].gainDb, -3.0);
}

TEST (TickOrder, AKickOrABassIsKnownAsOneBeforeItsSendsAreDecided)
{
    // Every track of the map has a plate; on its very first tick a kick or a
    // bass already stays dry.
    struct Case
    {
        const char* trackName;
        bool reverbOn;
    };
    const Case cases[] { { "Kick In", false }, { "Bass DI", false }, { "Guitar", true } };
    // Kick, bass and guitar get the same plate at -20 dB, so only the track's own kick or bass
    // flag can make the difference.
    const auto book = rulebookFrom (R"({ "sends": { "send_map": { "kick": { "plate": -20 }, "bass": { "plate": -20 },
                                                                  "guitar": { "plate": -20 } } } })");
    for (const auto& c : cases)
    {
        RuleEngine engine;
        RecordingHost host;
        auto in = tickInputs();
        in.trackName = c.trackName;
        in.rulebook = book;

        // The track must be known as a kick or a bass from its name before the sends are decided
        // on this very first tick.
        engine.tick (in, host);
        ASSERT_EQ (host.applied.size(), 1u);
        ASSERT_TRUE (host.applied[0].sends.has_value()) << c.trackName;
        EXPECT_EQ (host.applied[0].sends->reverbOn, c.reverbOn) << c.trackName;
    }
}
