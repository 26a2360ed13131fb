/*
 * Pins down what solvePlacement writes into each session record: pans from the stereo rules, level
 * offsets in group mode and role mode, clash flags and carve settings, roles, and the summed
 * session level. Most tests build a Session by hand, a map of shared records keyed by id, and call
 * solve with a JSON rulebook and the spatial switch; the records are then read back through
 * references kept from add. Later tests feed mistyped rulebooks and check that results stay in
 * range, and the last ones go through QuentaHub, whose singleton spatial switch HubSwitches puts
 * back when a test ends.
 */
#include "hub/PlacementSolver.h"
#include "hub/QuentaHub.h"
#include "hub/StereoPlacement.h"
#include "processor/QuentaAudioProcessor.h"
#include "rules/RulebookFile.h"
#include "support/HubFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Json = nlohmann::ordered_json;
using Instance = QuentaHub::Instance;

// Pans and offsets are floats compared after arithmetic such as 0.6 / 3, so exact equality is not
// expected.
constexpr float tolerance = 1.0e-5f;

// A hand-built session: records in id order, solved without the hub.
struct Session
{
    // Returns a reference into a record the map owns through a shared pointer, so tests can keep
    // it across several solves.
    Instance& add (const std::string& key, double levelDb, const std::string& name = {}, const std::string& suggestedRole = {})
    {
        auto record = std::make_shared<Instance>();
        // Ids count up from 1 in call order, so the map's order is the order the tracks were
        // added; occurrence counts and pair order in the tests rely on it.
        record->id = nextId++;
        record->instrumentKey = key;
        record->levelDb = levelDb;
        record->trackName = name;
        record->suggestedRole = suggestedRole;
        records[record->id] = record;
        return *record;
    }

    // Rules are read from the JSON on every call, so a test can edit the rulebook between solves.
    // Per the tests, spatial true assigns role positions and false leaves them empty; the return
    // value is the session level in dB.
    float solve (const Json& rulebook, bool spatial = true) { return solvePlacement (records, readPlacementRules (rulebook), spatial); }

    std::map<int, QuentaHub::InstancePtr> records;
    int nextId = 1;
};

std::vector<float> pansOf (const std::vector<Instance*>& records)
{
    std::vector<float> pans;
    for (auto* record : records)
        pans.push_back (record->panTarget.load());
    return pans;
}

void expectPans (const std::vector<Instance*>& records, const std::vector<float>& expected)
{
    const auto pans = pansOf (records);
    // ASSERT stops before indexing when the counts differ; each mismatch then names its track
    // index.
    ASSERT_EQ (pans.size(), expected.size());
    for (size_t i = 0; i < pans.size(); ++i)
        EXPECT_NEAR (pans[i], expected[i], tolerance) << "track " << i;
}

juce::File placementFixture (const char* fileName)
{
    // Fixture files sit under the folder the build passes in as QUENTA_TEST_FIXTURES, in a
    // placement subfolder.
    return juce::File (QUENTA_TEST_FIXTURES).getChildFile ("placement").getChildFile (fileName);
}

Json loadPlacementFixture (const char* fileName)
{
    // Only the document of the loaded rulebook is kept; its other fields are not needed by solve.
    return loadRulebookFile (placementFixture (fileName).getFullPathName().toStdString()).document;
}

Json rulebookFixture (const char* fileName)
{
    const auto file = juce::File (QUENTA_TEST_FIXTURES).getChildFile ("rulebooks").getChildFile (fileName);
    return loadRulebookFile (file.getFullPathName().toStdString()).document;
}
} // namespace

//==============================================================================
// Pans from the stereo rules

TEST (PlacementPans, LikeInstrumentsPairUpAndNarrowPairByPair)
{
    // Magnitude 60 is read as a percentage, 0.6, while 0.5 is already a fraction.
    const auto book = Json::parse (R"({ "stereo": { "pan_magnitude": { "guitar": 60, "keys": 0.5 } } })");
    Session session;
    std::vector<Instance*> guitars;
    for (int i = 0; i < 5; ++i)
        guitars.push_back (&session.add ("guitar", -20.0));
    auto& keys = session.add ("keys", -20.0);
    auto& unlisted = session.add ("synth", -20.0);

    session.solve (book);
    // Occurrences alternate right then left, and pair n gets the magnitude divided by n: 0.6 / 1,
    // 0.6 / 2 = 0.3, 0.6 / 3 ≈ 0.2.
    expectPans (guitars, { 0.6f, -0.6f, 0.3f, -0.3f, 0.2f });
    EXPECT_NEAR (keys.panTarget.load(), 0.5f, tolerance); // occurrence counts per key
    // An instrument with no magnitude entry stays at the centre.
    EXPECT_EQ (unlisted.panTarget.load(), 0.0f);
}

TEST (PlacementPans, BackingVocalsWidenPairByPair)
{
    Session session;
    std::vector<Instance*> voices;
    for (int i = 0; i < 10; ++i)
        voices.push_back (&session.add ("backing vocals", -20.0));

    session.solve (Json::parse (R"({ "stereo": {} })"));
    // Default tiers are 0.45, 0.75, 0.9 and 1.0 per pair, and pairs past the last tier reuse it.
    expectPans (voices, { 0.45f, -0.45f, 0.75f, -0.75f, 0.9f, -0.9f, 1.0f, -1.0f, 1.0f, -1.0f });

    // Written tiers replace the defaults; percentages are read as fractions.
    session.solve (Json::parse (R"({ "stereo": { "bv_pan_tiers": [ 30, "wide", 0.5 ] } })"));
    // 30 becomes 0.3 and the non-number "wide" is skipped, leaving tiers 0.3 and 0.5; the third to
    // fifth pairs reuse 0.5.
    expectPans (voices, { 0.3f, -0.3f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f, -0.5f });
}

TEST (PlacementPans, BvsKeyCountsAsBackingVocals)
{
    Session session;
    std::vector<Instance*> voices { &session.add ("bvs", -20.0), &session.add ("bvs", -20.0), &session.add ("bvs", -20.0) };
    session.solve (Json::object());
    // With an odd count the third voice gets the second tier on the right, the same as plain
    // backing vocals.
    expectPans (voices, { 0.45f, -0.45f, 0.75f });
}

TEST (PlacementPans, SideHintSetsTheSideWhateverTheOccurrence)
{
    const auto book = Json::parse (R"({ "stereo": { "side_hints": { "left": -1, "right": 1 },
                                                    "pan_magnitude": { "guitar": 0.8 } } })");
    Session session;
    std::vector<Instance*> tracks {
        &session.add ("backing vocals", -20.0, "BV 1"),
        &session.add ("backing vocals", -20.0, "BV left"),   // odd occurrence, hint keeps it left
        &session.add ("backing vocals", -20.0, "BV Left 2"), // second pair's tier, still left
        &session.add ("backing vocals", -20.0, "BV right"),
        &session.add ("guitar", -20.0, "Gtr"),
        &session.add ("guitar", -20.0, "Gtr RIGHT"),
    };
    session.solve (book);
    // The name hint replaces the side, not the magnitude, and matches regardless of case: "BV Left
    // 2" is the third voice, tier 0.75, so -0.75; the second guitar would be -0.8 but "RIGHT"
    // makes it 0.8.
    expectPans (tracks, { 0.45f, -0.45f, -0.75f, 0.75f, 0.8f, 0.8f });
}

TEST (PlacementPans, TrackNameComesBeforeInstrument)
{
    const auto book = Json::parse (R"({ "stereo": {
        "name_position": { "snare": "left", "kick": 0, "room": -35 },
        "pan_position": { "kick": 0.5, "hi-hat": 30, "toms": -150, "organ": 0.25 },
        "pan_magnitude": { "kick": 0.9 }
    } })");
    Session session;
    auto& kickIn = session.add ("kick", -20.0, "Kick In");
    auto& kickUnnamed = session.add ("kick", -20.0);
    auto& kickRoom = session.add ("kick", -20.0, "KICK room"); // first matching entry in file order
    auto& hat = session.add ("hi-hat", -20.0, "HH");
    auto& toms = session.add ("toms", -20.0, "Toms");
    auto& snare = session.add ("snare", -20.0, "Snare"); // a non-numeric entry is skipped
    // A track name that matches name_position wins over pan_position, and pan_position wins over
    // pan_magnitude, as the unnamed kick shows with 0.5 rather than 0.9.
    session.solve (book);

    EXPECT_NEAR (kickIn.panTarget.load(), 0.0f, tolerance);
    EXPECT_NEAR (kickUnnamed.panTarget.load(), 0.5f, tolerance);
    EXPECT_NEAR (kickRoom.panTarget.load(), 0.0f, tolerance);
    EXPECT_NEAR (hat.panTarget.load(), 0.3f, tolerance);
    // -150 reads as -1.5 and is clamped to the left edge; 30 reads as 0.3.
    EXPECT_NEAR (toms.panTarget.load(), -1.0f, tolerance);
    EXPECT_NEAR (snare.panTarget.load(), 0.0f, tolerance);
}

TEST (PlacementPans, EmptyNameFragmentMatchesEveryNamedTrackOnly)
{
    const auto book = Json::parse (R"({ "stereo": { "name_position": { "": -0.2 }, "pan_position": { "organ": 0.7 } } })");
    Session session;
    auto& named = session.add ("organ", -20.0, "Organ");
    auto& unnamed = session.add ("organ", -20.0);
    session.solve (book);
    // The empty fragment matches any non-empty name, while the unnamed organ falls through to
    // pan_position.
    EXPECT_NEAR (named.panTarget.load(), -0.2f, tolerance);
    EXPECT_NEAR (unnamed.panTarget.load(), 0.7f, tolerance);
}

TEST (PlacementPans, FinalPanNeverLeavesTheStereoField)
{
    // Tiers, magnitudes and side factors are used as written, so their product can
    // land far outside -1..1; the pan the chain receives must not.
    const auto book = Json::parse (R"({ "stereo": {
        "bv_pan_tiers": [ 1.0 ],
        "pan_magnitude": { "guitar": 0.9, "synth": 1e300 },
        "side_hints": { "wide left": -3, "wide right": 2.5 }
    } })");
    Session session;
    std::vector<Instance*> tracks {
        &session.add ("backing vocals", -20.0, "BV wide left"),
        &session.add ("guitar", -20.0, "Gtr wide right"),
        &session.add ("synth", -20.0),
        &session.add ("synth", -20.0),
    };
    session.solve (book);
    // -3 × 1.0 and 2.5 × 0.9 are clamped to -1 and 1, and 1e300 is clamped before taking the first
    // and second occurrence sides.
    expectPans (tracks, { -1.0f, 1.0f, 1.0f, -1.0f });
}

TEST (PlacementPans, TierListWithoutNumbersKeepsTheUsualSpread)
{
    for (const auto* tiers : { R"([])", R"([ "wide", null, {} ])" })
    {
        // Both an empty array and an array with no numbers in it fall back to the default tiers.
        const auto book = Json::parse (std::string (R"({ "stereo": { "bv_pan_tiers": )") + tiers + " } }");
        Session session;
        std::vector<Instance*> voices;
        for (int i = 0; i < 4; ++i)
            voices.push_back (&session.add ("backing vocals", -20.0));
        session.solve (book);
        expectPans (voices, { 0.45f, -0.45f, 0.75f, -0.75f });
    }
}

TEST (PlacementPans, SideHintsWalkInFileOrder)
{
    // readSideHints returns the value of the first numeric entry whose key the text contains,
    // walking keys in file order; "left" holds a string and is passed over.
    const auto stereo = readStereoRules (Json::parse (R"({ "side_hints": { "left": "x", "bv": -0.5, "bv left": -1, "": 0.25 } })"));

    bool found = false;
    // "bv" comes before "bv left" in the file, so -0.5 wins even though the longer key also
    // matches.
    EXPECT_DOUBLE_EQ (readSideHints (stereo, "bv left", found), -0.5); // "left" is skipped: not a number
    EXPECT_TRUE (found);

    found = false;
    EXPECT_DOUBLE_EQ (readSideHints (stereo, "guitar", found), 0.25); // the empty key ends the walk
    EXPECT_TRUE (found);

    // Without an empty key, a text that matches no entry gives 0 and leaves found false.
    const auto withoutCatchAll = readStereoRules (Json::parse (R"({ "side_hints": { "left": -1 } })"));
    found = false;
    EXPECT_DOUBLE_EQ (readSideHints (withoutCatchAll, "guitar", found), 0.0);
    EXPECT_FALSE (found);

    // A null rulebook, side_hints given as an array, and a whole rulebook that is an array all
    // give no hint.
    for (const auto& notHints : { Json(), Json::parse (R"({ "side_hints": [ -1 ] })"), Json::array() })
    {
        // The test clears found before each call, so the check covers this call only.
        found = false;
        EXPECT_DOUBLE_EQ (readSideHints (readStereoRules (notHints), "left", found), 0.0);
        EXPECT_FALSE (found);
    }
}

//==============================================================================
// Group mode

TEST (PlacementGroupMode, OffsetsFollowTheGroupsAgainstTheVocalAnchor)
{
    Session session;
    auto& vocal = session.add ("vocals", -18.0);
    auto& kick = session.add ("kick", -22.0);
    auto& snare = session.add ("snare", -18.0);     // drums average -20
    auto& guitar = session.add ("guitar", -15.0);   // instruments -15
    auto& silentKeys = session.add ("keys", -120.0); // not heard, but its group is
    auto& silentBass = session.add ("bass", -119.0); // a group with no heard member

    // Vocals anchor at -18. Drums average -20 and their default depth of -1 would need +1, which
    // is not allowed, so they get 0; instruments average only the heard guitar, -15, and need -7,
    // which the limit of 2.5 cuts to -2.5.
    session.solve (Json::parse (R"({ "depth_hierarchy": { "max_trim": 2.5 } })"));
    EXPECT_NEAR (vocal.levelOffsetDb.load(), 0.0f, tolerance);
    EXPECT_NEAR (kick.levelOffsetDb.load(), 0.0f, tolerance); // min(-18 - 1 + 20, 0)
    EXPECT_NEAR (snare.levelOffsetDb.load(), 0.0f, tolerance);
    EXPECT_NEAR (guitar.levelOffsetDb.load(), -2.5f, tolerance); // max(-2.5, -18 - 4 + 15)
    // A group's offset goes to every member, heard or not, while the group level is taken from
    // heard members only.
    EXPECT_NEAR (silentKeys.levelOffsetDb.load(), -2.5f, tolerance);
    EXPECT_NEAR (silentBass.levelOffsetDb.load(), 0.0f, tolerance);

    // Group depths from the rulebook, and the trim limit.
    session.solve (Json::parse (R"({ "depth_hierarchy": { "max_trim": 10, "drums": -5, "instruments": "far" } })"));
    // Within a limit of 10, the drums' written depth of -5 is used as it stands.
    EXPECT_NEAR (kick.levelOffsetDb.load(), -3.0f, tolerance);   // -18 - 5 + 20
    EXPECT_NEAR (guitar.levelOffsetDb.load(), -7.0f, tolerance); // default -4 for a non-number

    // A trim limit written as a negative number is the same limit: no track is lifted.
    session.solve (Json::parse (R"({ "depth_hierarchy": { "max_trim": -2.5 } })"));
    // A limit of -2.5 acts like 2.5: the guitar is cut to -2.5, and the kick and silent bass are
    // still not lifted.
    EXPECT_NEAR (guitar.levelOffsetDb.load(), -2.5f, tolerance);
    EXPECT_NEAR (kick.levelOffsetDb.load(), 0.0f, tolerance);
    EXPECT_NEAR (silentBass.levelOffsetDb.load(), 0.0f, tolerance);

    // No depth_hierarchy section: the default trim limit.
    session.solve (Json::object());
    // With no depth_hierarchy at all, the guitar still stops at -2.5.
    EXPECT_NEAR (guitar.levelOffsetDb.load(), -2.5f, tolerance);
    // Group mode assigns no role positions.
    for (const auto& entry : session.records)
        EXPECT_TRUE (entry.second->position.empty());
}

TEST (PlacementGroupMode, WithoutVocalsTheLoudestGroupAnchors)
{
    Session session;
    auto& bass = session.add ("bass", -10.0);
    auto& kick = session.add ("kick", -16.0);
    auto& mystery = session.add ("unknown", -11.0);
    // No vocals here, so bass, the loudest group at -10, becomes the anchor.
    session.solve (Json::parse (R"({ "depth_hierarchy": { "max_trim": 20 } })"));

    EXPECT_NEAR (bass.levelOffsetDb.load(), -1.0f, tolerance);    // the anchor itself, one dB down
    EXPECT_NEAR (kick.levelOffsetDb.load(), 0.0f, tolerance);     // -10 - 1 + 16 is positive
    EXPECT_NEAR (mystery.levelOffsetDb.load(), -1.0f, tolerance); // "unknown" sits 2 dB down: -10 - 2 + 11

    // Nothing heard at all: no anchor, no offsets, no session level.
    Session quiet;
    // -120 counts as not heard, so the session has no anchor at all.
    auto& silent = quiet.add ("vocals", -120.0);
    silent.levelOffsetDb.store (-4.0f);
    // The return value is the floor level, and the -4 stored earlier is reset to 0 instead of
    // being left in place.
    EXPECT_FLOAT_EQ (quiet.solve (Json::object()), -120.0f);
    EXPECT_FLOAT_EQ (silent.levelOffsetDb.load(), 0.0f);
}

TEST (PlacementGroupMode, ClashFlagsNeedASingingVoice)
{
    // The non-string entry 3 in clash_instruments is ignored, and guitar and keys stay listed.
    const auto book = Json::parse (R"({ "declash": { "clash_instruments": [ "guitar", 3, "keys" ] } })");
    Session session;
    auto& guitar = session.add ("guitar", -20.0);
    auto& keys = session.add ("keys", -20.0);
    auto& bass = session.add ("bass", -20.0);

    // No vocal track yet, so nothing is flagged.
    session.solve (book);
    EXPECT_FALSE (guitar.clash.load());
    EXPECT_FALSE (keys.clash.load());

    auto& vocal = session.add ("lead vocals", -120.0); // heard or not, its presence counts
    session.solve (book);
    EXPECT_TRUE (guitar.clash.load());
    EXPECT_TRUE (keys.clash.load());
    EXPECT_FALSE (bass.clash.load());
    EXPECT_FALSE (vocal.clash.load());
    // Group mode only sets the flag; carve frequency and depth stay 0.
    EXPECT_EQ (guitar.clashFreqHz.load(), 0.0f);
    EXPECT_EQ (guitar.clashWith.load(), 0.0f);
}

TEST (PlacementGroupMode, SpatialSwitchOffIgnoresRoles)
{
    const auto book = loadPlacementFixture ("band_roles.json");
    Session session;
    auto& vocal = session.add ("lead vocals", -18.0);
    auto& guitar = session.add ("guitar", -10.0);
    auto& keys = session.add ("keys", -25.0);

    // The same role rulebook with spatial off leaves positions empty and levels by instrument
    // group.
    session.solve (book, false);
    EXPECT_TRUE (vocal.position.empty());
    EXPECT_TRUE (guitar.position.empty());
    // Pans still come from the stereo rules; no push apart in group mode.
    EXPECT_NEAR (guitar.panTarget.load(), 0.1f, tolerance);
    // Both pans are the fixture's stereo values; neither is pushed apart.
    EXPECT_NEAR (keys.panTarget.load(), 0.2f, tolerance);
    // Group levels: instruments average -17.5 against -18 - 4 gives -4.5, within the trim of 6.
    EXPECT_NEAR (guitar.levelOffsetDb.load(), -4.5f, tolerance);
    EXPECT_NEAR (keys.levelOffsetDb.load(), -4.5f, tolerance);
    EXPECT_FALSE (keys.clash.load());

    // Switching spatial on with the same records assigns positions from the rulebook's roles.
    session.solve (book, true);
    EXPECT_EQ (vocal.position, "lead");
    EXPECT_EQ (guitar.position, "rhythm");
}

//==============================================================================
// Role mode

TEST (PlacementRoleMode, BandPlacesPushesAndCarves)
{
    const auto book = loadPlacementFixture ("band_roles.json");
    Session session;
    auto& vocal = session.add ("lead vocals", -18.0);
    auto& bass = session.add ("bass", -15.0);
    auto& kick = session.add ("kick", -19.0);
    auto& guitar = session.add ("guitar", -10.0);
    auto& keys = session.add ("keys", -25.0);
    // Synth maps to no position, so it keeps the centre, gets no offset and is not carved.
    auto& unplaced = session.add ("synth", -12.0); // no role position

    // Role mode needs no spatial argument, since Session::solve defaults it to true.
    session.solve (book);

    EXPECT_EQ (vocal.position, "lead");
    EXPECT_EQ (bass.position, "foundation");
    EXPECT_EQ (keys.position, "texture");
    EXPECT_TRUE (unplaced.position.empty());

    // Levels against the vocal anchor plus each position's depth; never up.
    EXPECT_NEAR (vocal.levelOffsetDb.load(), 0.0f, tolerance);
    EXPECT_NEAR (bass.levelOffsetDb.load(), -4.0f, tolerance);   // -18 - 1 + 15
    EXPECT_NEAR (kick.levelOffsetDb.load(), 0.0f, tolerance);    // -18 - 1 + 19
    // -18 - 4 + 10 gives -12, with the rhythm depth inferred from this expectation, and the
    // fixture's trim limit of 6 cuts it to -6.
    EXPECT_NEAR (guitar.levelOffsetDb.load(), -6.0f, tolerance); // -12 trimmed to -6
    EXPECT_NEAR (keys.levelOffsetDb.load(), 0.0f, tolerance);    // +3 wanted, no push up
    EXPECT_NEAR (unplaced.levelOffsetDb.load(), 0.0f, tolerance);

    // Guitar (rhythm, 0.1) and keys (texture, 0.2) share a depth band and nearly a
    // pan: the lower-priority keys move to the far side, capped by max_pan.
    EXPECT_NEAR (guitar.panTarget.load(), 0.1f, tolerance);
    // The guitar sits at 0.1, on the right, so keys move left by the push, capped at 0.4 by
    // max_pan.
    EXPECT_NEAR (keys.panTarget.load(), -0.4f, tolerance);
    // Vocal, bass and kick are all pinned to the centre: none of them moves.
    EXPECT_NEAR (vocal.panTarget.load(), 0.0f, tolerance);
    EXPECT_NEAR (bass.panTarget.load(), 0.0f, tolerance);
    EXPECT_NEAR (kick.panTarget.load(), 0.0f, tolerance);

    // Bass and kick share the low lane at equal priority: the earlier one carves.
    EXPECT_TRUE (bass.clash.load());
    EXPECT_FLOAT_EQ (bass.clashFreqHz.load(), 80.0f);
    // clashWith holds the carve depth as a negative dB value, here -3 from the fixture.
    EXPECT_FLOAT_EQ (bass.clashWith.load(), -3.0f);
    EXPECT_FALSE (kick.clash.load());
    // Keys give way to the guitar in the mid lane.
    EXPECT_TRUE (keys.clash.load());
    // The mid lane carves at 1000 Hz; the lanes in the next test use 80, 250, 3000 and 8000.
    EXPECT_FLOAT_EQ (keys.clashFreqHz.load(), 1000.0f);
    EXPECT_FALSE (guitar.clash.load());
    EXPECT_FALSE (vocal.clash.load());
}

TEST (PlacementRoleMode, PanPushChoosesTheMoverAndTheSide)
{
    struct Row
    {
        const char* what;
        // The JSON becomes role_positions, while panA and panB become the stereo pan_position of
        // guitar and keys.
        const char* positions;  // role_positions for "a" (guitar) and "b" (keys)
        float panA, panB;
        float expectA, expectB;
    };
    // A lower priority number marks the track that moves, and on a tie the earlier id moves; the
    // mover goes to the side away from the other track, or right when the other is at or left of
    // centre, by min(pan_push, max_pan) = 0.4.
    const Row rows[] {
        { "lower priority first moves away from a positive pan",
          R"({ "a": { "priority": 1 }, "b": { "priority": 2 } })", 0.1f, 0.2f, -0.4f, 0.2f },
        { "equal priority: the earlier one moves",
          R"({ "a": { "priority": 2 }, "b": { "priority": 2 } })", 0.1f, 0.2f, -0.4f, 0.2f },
        { "the later one moves when it matters less",
          R"({ "a": { "priority": 3 }, "b": { "priority": 2 } })", 0.1f, 0.2f, 0.1f, -0.4f },
        { "a pinned track never moves",
          R"({ "a": { "priority": 1, "pin_center": true }, "b": { "priority": 9 } })", 0.0f, 0.0f, 0.0f, 0.4f },
        { "both pinned: nothing happens",
          R"({ "a": { "pin_center": true }, "b": { "pin_center": true } })", 0.0f, 0.05f, 0.0f, 0.05f },
        { "the other at the centre sends the mover right",
          R"({ "a": { "priority": 2 }, "b": { "priority": 1 } })", 0.0f, -0.1f, 0.0f, 0.4f },
        { "the other on the left sends the mover right",
          R"({ "a": { "priority": 1 }, "b": { "priority": 2 } })", -0.1f, -0.2f, 0.4f, -0.2f },
        { "pans far enough apart stay",
          R"({ "a": { "priority": 1 }, "b": { "priority": 2 } })", 0.0f, 0.15f, 0.0f, 0.15f },
        { "depths in different bands stay",
          R"({ "a": { "depth_db": -1.4 }, "b": { "depth_db": -1.6 } })", 0.0f, 0.0f, 0.0f, 0.0f },
        { "depths in one band are pushed",
          R"({ "a": { "depth_db": -1.6, "priority": 1 }, "b": { "depth_db": -4.4, "priority": 2 } })", 0.0f, 0.0f, 0.4f, 0.0f },
    };

    for (const auto& row : rows)
    {
        auto book = Json::parse (R"({ "roles": { "guitar": "a", "keys": "b" },
                                      "separation": { "pan_push": 0.5, "max_pan": 0.4 } })");
        // Only the role positions and pans change per row; roles and separation stay fixed.
        book["role_positions"] = Json::parse (row.positions);
        book["stereo"]["pan_position"] = { { "guitar", row.panA }, { "keys", row.panB } };

        Session session;
        auto& a = session.add ("guitar", -20.0);
        auto& b = session.add ("keys", -20.0);
        session.solve (book);
        EXPECT_NEAR (a.panTarget.load(), row.expectA, tolerance) << row.what;
        EXPECT_NEAR (b.panTarget.load(), row.expectB, tolerance) << row.what;
    }
}

TEST (PlacementRoleMode, LaterPairsSeeEarlierPushes)
{
    // Three tracks at the centre. Each pair sees the pans the pairs before it left.
    const auto book = Json::parse (R"({
        "roles": { "guitar": "g", "keys": "k", "synth": "s" },
        "role_positions": { "g": { "priority": 1 }, "k": { "priority": 3 }, "s": { "priority": 2 } },
        "separation": { "pan_push": 0.3 }
    })");
    Session session;
    auto& a = session.add ("guitar", -20.0);
    auto& b = session.add ("keys", -20.0);
    auto& c = session.add ("synth", -20.0);
    // Pairs are taken in id order, A/B, A/C and then B/C, and no max_pan is set, so the full push
    // of 0.3 applies.
    session.solve (book);
    // A/B: A moves to 0.3. A/C: |0.3 - 0| > 0.15, stays. B/C: C moves to 0.3.
    EXPECT_NEAR (a.panTarget.load(), 0.3f, tolerance);
    // In B/C, C has priority 2 against B's 3, so C moves; B is at the centre, so C goes right.
    EXPECT_NEAR (b.panTarget.load(), 0.0f, tolerance);
    EXPECT_NEAR (c.panTarget.load(), 0.3f, tolerance);
}

TEST (PlacementRoleMode, PushedPanStaysInTheStereoField)
{
    const auto book = Json::parse (R"({
        "roles": { "guitar": "g", "keys": "k" },
        "role_positions": { "g": { "priority": 1 }, "k": { "priority": 2 } },
        "separation": { "pan_push": 4, "max_pan": 7 }
    })");
    Session session;
    auto& a = session.add ("guitar", -20.0);
    session.add ("keys", -20.0);
    // pan_push 4 within max_pan 7 would give 4; the result is clamped to the stereo edge.
    session.solve (book);
    EXPECT_FLOAT_EQ (a.panTarget.load(), 1.0f);
}

TEST (PlacementRoleMode, CarvingNeedsAKnownSharedLaneAndAHeardCandidate)
{
    struct Row
    {
        const char* what;
        const char* positions;
        double levelB;
        bool clashA, clashB;
        float freq;
    };
    // Lanes carve at 80, 250, 3000 and 8000 Hz. The lower priority number carves, and the earlier
    // track on a tie. Unknown lanes, different lanes, non-string lanes and a candidate at -118,
    // below the level that counts as heard, carve nothing.
    const Row rows[] {
        { "low lane", R"({ "a": { "lane": "low", "priority": 1 }, "b": { "lane": "low", "priority": 2 } })", -20.0, true, false, 80.0f },
        { "low_mid lane, later one weaker", R"({ "a": { "lane": "low_mid", "priority": 2 }, "b": { "lane": "low_mid", "priority": 1 } })", -20.0, false, true, 250.0f },
        { "high_mid lane", R"({ "a": { "lane": "high_mid" }, "b": { "lane": "high_mid" } })", -20.0, true, false, 3000.0f },
        { "high lane", R"({ "a": { "lane": "high" }, "b": { "lane": "high" } })", -20.0, true, false, 8000.0f },
        { "unknown lane", R"({ "a": { "lane": "air" }, "b": { "lane": "air" } })", -20.0, false, false, 0.0f },
        { "different lanes", R"({ "a": { "lane": "low" }, "b": { "lane": "mid" } })", -20.0, false, false, 0.0f },
        { "lane not a string", R"({ "a": { "lane": 1 }, "b": { "lane": 1 } })", -20.0, false, false, 0.0f },
        { "below min level", R"({ "a": { "lane": "mid" }, "b": { "lane": "mid" } })", -118.0, false, false, 0.0f },
    };

    for (const auto& row : rows)
    {
        auto book = Json::parse (R"({ "roles": { "guitar": "a", "keys": "b" }, "separation": { "carve_db": 4.5 } })");
        book["role_positions"] = Json::parse (row.positions);

        Session session;
        auto& a = session.add ("guitar", -20.0);
        auto& b = session.add ("keys", row.levelB);
        session.solve (book);
        EXPECT_EQ (a.clash.load(), row.clashA) << row.what;
        EXPECT_EQ (b.clash.load(), row.clashB) << row.what;
        // When neither track carves, the frequency and depth checks fall on a, which must then
        // read 0 for both.
        const auto& carver = row.clashB ? b : a;
        EXPECT_FLOAT_EQ (carver.clashFreqHz.load(), row.freq) << row.what;
        // The carve depth is carve_db written as a negative number.
        EXPECT_FLOAT_EQ (carver.clashWith.load(), row.freq > 0.0f ? -4.5f : 0.0f) << row.what;
    }
}

TEST (PlacementRoleMode, PushUpOnlyWhenAllowed)
{
    auto book = Json::parse (R"({
        "roles": { "guitar": "rhythm", "lead vocals": "lead" },
        "role_positions": { "rhythm": { "depth_db": -2 }, "lead": {} },
        "depth_hierarchy": { "max_trim": 3, "max_push_up": 1.5 }
    })");
    Session session;
    session.add ("lead vocals", -18.0);
    // With the vocal anchor at -18 and a rhythm depth of -2: -18 - 2 + 30 = +10 for the quiet
    // guitar and -18 - 2 + 5 = -15 for the loud one.
    auto& quiet = session.add ("guitar", -30.0); // wants +10
    auto& loud = session.add ("guitar", -5.0);   // wants -15

    session.solve (book);
    // Push up is off by default, so +10 becomes 0, while -15 is cut to the limit of -3.
    EXPECT_NEAR (quiet.levelOffsetDb.load(), 0.0f, tolerance);
    EXPECT_NEAR (loud.levelOffsetDb.load(), -3.0f, tolerance);

    book["depth_hierarchy"]["allow_push_up"] = true;
    session.solve (book);
    // Once allowed, the lift is capped by max_push_up at 1.5.
    EXPECT_NEAR (quiet.levelOffsetDb.load(), 1.5f, tolerance);

    book["depth_hierarchy"]["max_push_up"] = -2;
    session.solve (book);
    // A negative max_push_up gives no lift at all.
    EXPECT_NEAR (quiet.levelOffsetDb.load(), 0.0f, tolerance);

    // A negative trim limit still only pulls down.
    book["depth_hierarchy"]["allow_push_up"] = false;
    book["depth_hierarchy"]["max_trim"] = -3;
    session.solve (book);
    // A limit of -3 acts like 3: the quiet guitar is not lifted and the loud one is cut to -3.
    EXPECT_NEAR (quiet.levelOffsetDb.load(), 0.0f, tolerance);
    EXPECT_NEAR (loud.levelOffsetDb.load(), -3.0f, tolerance);
}

TEST (PlacementRoleMode, EachSolveClearsTheLastCarve)
{
    auto book = Json::parse (R"({
        "roles": { "bass": "foundation", "kick": "foundation" },
        "role_positions": { "foundation": { "lane": "low" } },
        "separation": { "carve_db": 3 }
    })");
    Session session;
    auto& bass = session.add ("bass", -20.0);
    session.add ("kick", -20.0);
    // Bass and kick share the low lane at equal priority, so the earlier bass carves.
    session.solve (book);
    ASSERT_TRUE (bass.clash.load());

    book["separation"]["carve_db"] = 0;
    session.solve (book);
    // With carve_db 0, the next solve clears the flag, the frequency and the depth instead of
    // keeping the earlier carve.
    EXPECT_FALSE (bass.clash.load());
    EXPECT_EQ (bass.clashFreqHz.load(), 0.0f);
    EXPECT_EQ (bass.clashWith.load(), 0.0f);
}

//==============================================================================
// Roles and the session level

TEST (PlacementRoles, SingingVoiceTakesTheLead)
{
    Session session;
    auto& vocal = session.add ("vocals", -20.0, {}, "lead");
    auto& sax = session.add ("sax", -10.0, {}, "lead");
    auto& piano = session.add ("piano", -12.0, {}, "lead");
    auto& bass = session.add ("bass", -14.0, {}, "foundation");

    // An empty rulebook is enough here; roles come from the suggestions and the instrument keys.
    session.solve (Json::object());
    EXPECT_EQ (vocal.role, "lead");
    // Only a singing voice keeps a suggested lead when one is present; other suggested leads
    // become support.
    EXPECT_EQ (sax.role, "support");
    EXPECT_EQ (piano.role, "support");
    EXPECT_EQ (bass.role, "foundation");
}

TEST (PlacementRoles, WithoutAVoiceTheLoudestSuggestedLeadKeepsIt)
{
    Session session;
    auto& sax = session.add ("sax", -14.0, {}, "lead");
    auto& piano = session.add ("piano", -11.0, {}, "lead");
    // Without a voice suggested as lead, the loudest suggested lead keeps it: piano and organ tie
    // at -11 and the earlier id wins.
    auto& organ = session.add ("organ", -11.0, {}, "lead"); // a tie goes to the earlier id
    auto& pad = session.add ("pad", -5.0, {}, "textural");
    // A vocal with no suggested role gets no role and does not take the lead.
    auto& quietVocal = session.add ("lead vocals", -30.0);  // no suggested role yet: no vocal lead

    session.solve (Json::object());
    EXPECT_EQ (sax.role, "support");
    EXPECT_EQ (piano.role, "lead");
    EXPECT_EQ (organ.role, "support");
    EXPECT_EQ (pad.role, "textural");
    // The role stays empty because nothing was suggested.
    EXPECT_TRUE (quietVocal.role.empty());
}

TEST (PlacementRoles, AnEmptySuggestionKeepsTheLastRole)
{
    Session session;
    auto& guitar = session.add ("guitar", -14.0, {}, "accent");
    auto& vocal = session.add ("vocals", -14.0, {}, "lead");
    session.solve (Json::object());
    ASSERT_EQ (guitar.role, "accent");

    // Clearing the suggestions before the second solve shows that an empty suggestion does not
    // reset the role.
    guitar.suggestedRole.clear();
    vocal.suggestedRole.clear();
    session.solve (Json::object());
    EXPECT_EQ (guitar.role, "accent");
    EXPECT_EQ (vocal.role, "lead");
}

TEST (PlacementSessionLevel, SumsTheGroupsAsAmplitudes)
{
    Session session;
    session.add ("vocals", -20.0);
    session.add ("kick", -14.0);
    session.add ("snare", -26.0);     // drums average -20
    session.add ("guitar", -120.0);   // not heard
    // Vocals give an amplitude of 10^(-20/20) = 0.1. Drums average (-14 - 26) / 2 = -20, and per
    // the expected sum they count once for each heard member, 2 × 0.1. The silent guitar adds
    // nothing, so the total is 0.3, about -10.46 dB.
    const auto level = session.solve (Json::object());
    // 1 x 10^(-1) + 2 x 10^(-1)
    EXPECT_NEAR (level, 20.0 * std::log10 (0.3), 1.0e-4);
}

//==============================================================================
// Bad rulebooks

TEST (PlacementRulebooks, MistypedSectionsNeverThrowAndStayInRange)
{
    // The books are null, an array, a string, an empty object and two fixtures with wrongly typed
    // sections.
    std::vector<Json> books { Json(), Json::array(), Json ("text"), Json::object(),
                              rulebookFixture ("mistyped_sections.json"),
                              loadPlacementFixture ("mistyped_placement.json") };

    for (const auto& book : books)
    {
        // Each book is solved in both modes with a fresh session, so no result carries over from
        // an earlier run.
        for (bool spatial : { true, false })
        {
            Session session;
            session.add ("vocals", -18.0, "Vox left", "lead");
            session.add ("guitar", -10.0, "Gtr", "lead");
            session.add ("bass", -20.0, "Bass", "foundation");
            session.add ("keys", -25.0, "", "support");
            session.add ("synth", -16.0, "Synth right", "textural");
            session.add ("backing vocals", -22.0, "BV", "support");
            session.add ("backing vocals", -22.0, "BV left", "support");
            session.add ("kick", -120.0, "Kick", "foundation");

            float level = 0.0f;
            ASSERT_NO_THROW (level = session.solve (book, spatial)) << book.dump();
            EXPECT_TRUE (std::isfinite (level));
            for (const auto& entry : session.records)
            {
                const auto& record = *entry.second;
                EXPECT_GE (record.panTarget.load(), -1.0f) << book.dump();
                EXPECT_LE (record.panTarget.load(), 1.0f) << book.dump();
                EXPECT_TRUE (std::isfinite (record.levelOffsetDb.load()));
                // Every offset lands in -2.5..0, so these books neither lift a track nor raise the
                // default trim limit.
                EXPECT_LE (record.levelOffsetDb.load(), 0.0f);
                EXPECT_GE (record.levelOffsetDb.load(), -2.5f);
                // Each track here has a suggested role, so each one ends up with some role.
                EXPECT_FALSE (record.role.empty());
            }
        }
    }
}

TEST (PlacementRulebooks, MistypedPlacementKeysFallBackToTheirDefaults)
{
    const auto book = loadPlacementFixture ("mistyped_placement.json");
    Session session;
    auto& vocal = session.add ("vocals", -18.0);
    auto& guitar = session.add ("guitar", -10.0, "Gtr left");
    auto& keys = session.add ("keys", -10.0);
    auto& synth = session.add ("synth", -10.0);
    auto& bvA = session.add ("backing vocals", -20.0);
    auto& bvB = session.add ("backing vocals", -20.0);
    // The vocal group averages -18, -20 and -20 to -58/3, about -19.33. The keys, at depth 0,
    // would need about -9.33, which the default limit cuts to -2.5, and the vocal itself gets
    // -58/3 + 18 = -4/3.
    session.solve (book);

    EXPECT_EQ (vocal.position, "lead");
    EXPECT_TRUE (guitar.position.empty()); // roles entry is a number
    // A role that names a position with no entry is still assigned, and it brings the default
    // depth and no pin.
    EXPECT_EQ (keys.position, "ghost");    // a position without an entry
    EXPECT_EQ (synth.position, "lead");
    EXPECT_NEAR (guitar.panTarget.load(), 0.0f, tolerance);
    EXPECT_NEAR (keys.panTarget.load(), 0.0f, tolerance);
    EXPECT_NEAR (synth.panTarget.load(), 1.0f, tolerance);
    EXPECT_NEAR (bvA.panTarget.load(), 0.45f, tolerance);
    EXPECT_NEAR (bvB.panTarget.load(), -0.45f, tolerance);
    // Defaults: max_trim 2.5, no push up, depth 0, no push, no carve.
    EXPECT_NEAR (keys.levelOffsetDb.load(), -2.5f, tolerance);
    // The backing vocals share the vocal group: the anchor is their average, -58/3.
    EXPECT_NEAR (vocal.levelOffsetDb.load(), -4.0f / 3.0f, tolerance);
    // Per the defaults above, no clash list or carve applies, so no track is flagged.
    for (const auto& entry : session.records)
        EXPECT_FALSE (entry.second->clash.load());
}

//==============================================================================
// Through the session hub

namespace
{
// Lets a test run the hub's own entry point and restores the session switches after.
struct HubSwitches
{
    // Captures the singleton's spatial switch on construction, so the destructor can put it back
    // for later tests.
    HubSwitches() : spatial (QuentaHub::instance().spatialEnabled()) {}
    ~HubSwitches() { QuentaHub::instance().setSpatialEnabled (spatial); }
    bool spatial;
};
} // namespace

TEST (PlacementHub, NothingIsWrittenBeforeARulebookIsPublished)
{
    // A session where nobody has published yet: a leaving instance places nothing.
    QuentaHub hub;
    // A local hub, not the singleton, so no other test's publications reach it.
    auto record = hub.registerInstance (nullptr);
    record->instrumentKey = "vocals";
    record->levelDb = -10.0;
    record->suggestedRole = "lead";
    record->panTarget.store (0.7f);
    record->levelOffsetDb.store (-1.0f);
    record->clash.store (true);

    // Registering and then removing a second instance makes the hub deal with a departure while
    // nothing has been published.
    hub.removeInstance (hub.registerInstance (nullptr));
    // The values stored before the removal remain as they were, so no placement was written.
    EXPECT_FLOAT_EQ (record->panTarget.load(), 0.7f);
    EXPECT_FLOAT_EQ (record->levelOffsetDb.load(), -1.0f);
    EXPECT_TRUE (record->clash.load());
    EXPECT_TRUE (hub.view (*record).role.empty());
    // With nothing solved, the session level stays at the -120 dB floor.
    EXPECT_FLOAT_EQ (hub.session().levelDb, -120.0f);
}

TEST (PlacementHub, PublishingAndLeavingReSolveTheSession)
{
    HubSwitches restore;
    auto& hub = QuentaHub::instance();
    hub.setSpatialEnabled (true);

    Rulebook book;
    book.name = "pairs";
    book.document = Json::parse (R"({ "stereo": { "pan_magnitude": { "guitar": 0.6 } } })");

    auto first = std::make_unique<QuentaAudioProcessor>();
    auto second = std::make_unique<QuentaAudioProcessor>();
    // Each processor registers its own hub instance with the singleton on construction; these are
    // references to those records.
    auto& a = *first->hubInstance;
    auto& b = *second->hubInstance;

    const auto snapshot = makeRulebookSnapshot (book);
    // publish returns a view of the record after the solve, so the first guitar already reads 0.6.
    EXPECT_NEAR (hub.publish (a, quenta::test::publication ("guitar", -20.0, snapshot)).panTarget, 0.6f, tolerance);
    hub.publish (b, quenta::test::publication ("guitar", -20.0, snapshot));
    EXPECT_NEAR (a.panTarget.load(), 0.6f, tolerance);
    // The second guitar is the second occurrence, so it goes to the left.
    EXPECT_NEAR (b.panTarget.load(), -0.6f, tolerance);
    // Two guitars at -20 sum as amplitudes: 2 × 0.1 gives -20 + 20·log10 2, about -13.98 dB.
    EXPECT_NEAR (hub.session().levelDb, -20.0f + 20.0f * std::log10 (2.0f), 1.0e-4f);

    // The first guitar leaves: the second becomes the first of its kind.
    first.reset();
    // Destroying the first processor removes its instance and solves the session again.
    EXPECT_NEAR (b.panTarget.load(), 0.6f, tolerance);

    // The session rulebook is the one published last.
    Rulebook wider = book;
    // 90 is read as a percentage, 0.9.
    wider.document["stereo"]["pan_magnitude"]["guitar"] = 90;
    hub.publish (b, quenta::test::publication ("guitar", -20.0, makeRulebookSnapshot (wider)));
    EXPECT_NEAR (b.panTarget.load(), 0.9f, tolerance);
}

TEST (PlacementHub, TickWithoutOrWithMistypedRulebookNeverThrows)
{
    // Starts with an empty data folder, so no rulebook file exists.
    quenta::test::clearDataFolder();
    HubSwitches restore;
    auto& hub = QuentaHub::instance();

    // A fresh install: no rulebook file at all. The tick cannot throw (it
    // is noexcept); what must hold is that it runs to its last step.
    QuentaAudioProcessor processor;
    processor.timerCallback();
    // lastTrimPan moves off noneRecorded only if the tick reaches its last step.
    EXPECT_NE (processor.engine().ruleEngine.state.lastTrimPan, MixState::noneRecorded);
    EXPECT_NO_THROW (hub.publish (*processor.hubInstance, quenta::test::publication ("guitar", -20.0, emptyRulebook())));

    // A rulebook whose every placement key is mistyped.
    ASSERT_TRUE (rulebooksFolder().createDirectory().wasOk());
    // The mistyped fixture is copied into the rulebooks folder so that loadRulebook can find it by
    // name.
    ASSERT_TRUE (placementFixture ("mistyped_placement.json").copyFileTo (rulebooksFolder().getChildFile ("mistyped_placement.json")));
    processor.loadRulebook ("mistyped_placement");
    for (int tick = 0; tick < 3; ++tick)
    {
        // The marker is reset before each tick, so every tick must reach the last step on its own.
        processor.engine().ruleEngine.state.lastTrimPan = MixState::noneRecorded;
        processor.timerCallback();
        EXPECT_NE (processor.engine().ruleEngine.state.lastTrimPan, MixState::noneRecorded) << "tick " << tick;
    }

    const auto book = makeRulebookSnapshot (loadRulebookFile (placementFixture ("mistyped_placement.json").getFullPathName().toStdString()));
    for (bool spatial : { true, false })
    {
        hub.setSpatialEnabled (spatial);
        EXPECT_NO_THROW (hub.publish (*processor.hubInstance, quenta::test::publication ("synth", -12.0, book)));
        // In both modes the synth's pan is 1.0 under the mistyped rulebook.
        EXPECT_FLOAT_EQ (processor.hubInstance->panTarget.load(), 1.0f);
    }
    // Clears the data folder again, so later tests do not find the copied rulebook.
    quenta::test::clearDataFolder();
}
