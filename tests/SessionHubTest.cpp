/*
 * Tests the session hub that each processor joins: the order ids are given out in, what a record
 * keeps once its processor is gone, how removal waits for a parameter write, the values a new
 * record starts with, who may end a broadcast, which rulebook the session shares, and how a lane
 * clash is cut. Tests that make QuentaAudioProcessor objects use the shared QuentaHub::instance().
 * A processor's record is listed there while it lives and is dropped when it is destroyed, so
 * these tests check ids relative to the first one they get. Tests that build their own QuentaHub
 * register records with a null processor, so each one starts from an empty hub.
 */
#include "hub/QuentaHub.h"

#include "chain/ParameterIds.h"
#include "processor/QuentaAudioProcessor.h"
#include "support/HubFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// Keeps the records' order, so callers can check both ordering and membership on the result.
std::vector<int> idsOf (const std::vector<QuentaHub::InstancePtr>& list)
{
    std::vector<int> ids;
    for (auto& record : list)
        ids.push_back (record->id);
    return ids;
}

// Takes a fresh list from the shared hub on each call, so the answer reflects removals made since
// the last call.
bool listed (int id)
{
    const auto ids = idsOf (QuentaHub::instance().listInstances());
    return std::find (ids.begin(), ids.end(), id) != ids.end();
}
} // namespace

// Earlier tests have already taken ids from the shared hub, so ids are checked against `first`,
// not against fixed numbers.
TEST (SessionHub, IdsGrowInRegistrationOrderAndAreNeverReused)
{
    auto a = std::make_unique<QuentaAudioProcessor>();
    auto b = std::make_unique<QuentaAudioProcessor>();
    auto c = std::make_unique<QuentaAudioProcessor>();
    const int first = a->hubInstance->id;
    EXPECT_EQ (b->hubInstance->id, first + 1);
    EXPECT_EQ (c->hubInstance->id, first + 2);

    // Removing b leaves a gap at first + 1. d does not fill it and gets first + 3, so a removed id
    // never comes back.
    b.reset();
    auto d = std::make_unique<QuentaAudioProcessor>();
    EXPECT_EQ (d->hubInstance->id, first + 3);

    // The list stays in ascending id order even with the gap in it.
    const auto ids = idsOf (QuentaHub::instance().listInstances());
    EXPECT_TRUE (std::is_sorted (ids.begin(), ids.end()));
    EXPECT_TRUE (listed (first));
    EXPECT_FALSE (listed (first + 1));
    EXPECT_TRUE (listed (first + 2));
    EXPECT_TRUE (listed (first + 3));
}

TEST (SessionHub, ListedRecordOutlivesItsProcessorWithoutItsParameters)
{
    auto processor = std::make_unique<QuentaAudioProcessor>();
    const int id = processor->hubInstance->id;

    // `kept` holds a shared pointer to the record, which keeps the record alive after the
    // processor that registered it is destroyed.
    QuentaHub::InstancePtr kept;
    for (auto& record : QuentaHub::instance().listInstances())
        if (record->id == id)
            kept = record;
    ASSERT_NE (kept, nullptr);

    // Another instance's parameters are written through its record, looked up for each write.
    auto write = [&kept] (float volume) {
        // withParameters returns true only when it reached a live tree and ran the callback on it.
        return kept->withParameters ([volume] (juce::AudioProcessorValueTreeState& tree) {
            auto* outTrim = tree.getParameter (ParamId::outTrim);
            // The value is set in normalised form, so the raw outTrim the processor reads back is
            // 6.0.
            outTrim->setValueNotifyingHost (outTrim->convertTo0to1 (volume));
        });
    };
    EXPECT_TRUE (write (6.0f));
    EXPECT_FLOAT_EQ (processor->rawParameter (ParamId::outTrim), 6.0f);

    // After this the record keeps its id, but view() falls back to the "unknown" instrument key
    // and the parameters can no longer be reached.
    processor.reset();
    EXPECT_EQ (kept->id, id);
    EXPECT_EQ (QuentaHub::instance().view (*kept).instrumentKey, "unknown");
    bool ran = false;
    EXPECT_FALSE (kept->withParameters ([&ran] (auto&) { ran = true; }));
    EXPECT_FALSE (ran) << "a removed instance's parameters are never reached";
    // The same lambda that succeeded before now returns false, because the tree is looked up again
    // on each write.
    EXPECT_FALSE (write (-6.0f));
    EXPECT_FALSE (listed (id));
}

TEST (SessionHub, RemovalWaitsForAWriteToAnotherInstancesParameters)
{
    auto processor = std::make_unique<QuentaAudioProcessor>();
    const auto record = processor->hubInstance;

    // `entered` makes the main thread reset the processor only once the callback is running. The
    // 50 ms sleep keeps the write in progress while the reset happens.
    std::atomic<bool> entered { false }, written { false };
    std::thread writer ([&] {
        record->withParameters ([&] (juce::AudioProcessorValueTreeState& tree) {
            entered = true;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            auto* mute = tree.getParameter (ParamId::mute);
            mute->setValueNotifyingHost (1.0f);
            written = true;
        });
    });
    while (! entered)
        std::this_thread::yield();

    // The processor goes while the write runs: its tree must outlast the write.
    processor.reset();
    // This is read right after reset() returns, so it passes only if the removal waited for the
    // callback to finish.
    EXPECT_TRUE (written.load());
    writer.join();
}

TEST (SessionHub, NewRecordStartsWithItsInitialValues)
{
    QuentaAudioProcessor processor;
    const auto& record = *processor.hubInstance;
    // A record that has never published reads as an unknown instrument with no role, a level at
    // the -120 dB floor, no pan, no offset, no clash and not settled.
    const auto view = QuentaHub::instance().view (record);
    EXPECT_EQ (view.instrumentKey, "unknown");
    EXPECT_TRUE (view.role.empty());
    EXPECT_DOUBLE_EQ (view.levelDb, -120.0);
    EXPECT_FLOAT_EQ (view.panTarget, 0.0f);
    EXPECT_FLOAT_EQ (view.levelOffsetDb, 0.0f);
    EXPECT_FALSE (view.clash);
    EXPECT_FLOAT_EQ (record.publishedLevelDb.load(), -120.0f);
    EXPECT_FALSE (view.settled);
    // The rule engine's generation matches the hub session's generation from construction on.
    EXPECT_EQ (processor.engine().ruleEngine.state.seenHubGeneration, QuentaHub::instance().session().generation);
}

TEST (SessionHub, DestroyingTheBroadcasterClearsTheBroadcastOnly)
{
    auto& hub = QuentaHub::instance();
    auto broadcaster = std::make_unique<QuentaAudioProcessor>();
    auto other = std::make_unique<QuentaAudioProcessor>();
    const int broadcasterId = broadcaster->hubInstance->id;

    // The broadcast is started from the broadcaster's own id, with the style "soul".
    hub.broadcastFrom (broadcasterId, { 120.0f, 100.0f, 100.0f, 100.0f, 100.0f, 0.0f }, "soul");

    // Removing an instance that does not drive the broadcast leaves it active.
    other.reset();
    EXPECT_TRUE (hub.broadcast().active);

    broadcaster.reset();
    // When the driver goes, the broadcast goes inactive but keeps the driverId and style it had,
    // so callers can still see which broadcast ended.
    const auto ended = hub.broadcast();
    EXPECT_FALSE (ended.active);
    EXPECT_EQ (ended.driverId, broadcasterId);
    EXPECT_EQ (ended.style, "soul");
}

TEST (SessionHub, LastPublisherSetsTheSessionRulebook)
{
    auto& hub = QuentaHub::instance();
    QuentaAudioProcessor a, b;

    const auto first = makeRulebookSnapshot ({ nlohmann::ordered_json { { "name", "first" } }, "first" });
    const auto second = makeRulebookSnapshot ({ nlohmann::ordered_json { { "name", "second" } }, "second" });

    // Both publications carry their own snapshot. b publishes last, so its snapshot becomes the
    // session rulebook.
    hub.publish (*a.hubInstance, quenta::test::publication ("kick", -12.0, first));
    hub.publish (*b.hubInstance, quenta::test::publication ("bass", -18.0, second));

    EXPECT_EQ (hub.sessionRulebook(), second) << "the hub shares the publisher's snapshot, it keeps no copy";
    EXPECT_EQ (hub.sessionRulebook()->name, "second");
    EXPECT_EQ (hub.view (*a.hubInstance).instrumentKey, "kick");
    EXPECT_DOUBLE_EQ (hub.view (*b.hubInstance).levelDb, -18.0);
}

TEST (SessionHub, EachPublisherIsHandedItsOwnClashCut)
{
    // Guitar and keys share the low lane; the one of lower priority carves
    // the lane's band out of itself, the other keeps its band whole.
    struct Row
    {
        const char* what;
        int guitarPriority, keysPriority;
        bool guitarCarves;
    };
    const Row rows[] {
        { "the guitar gives way", 1, 2, true },
        { "the keys give way", 2, 1, false },
    };

    for (const auto& row : rows)
    {
        // The roles map guitar to position key "g" and keys to "k". A carve_db of 4.5 is expected
        // to come back as a -4.5 dB cut.
        auto document = nlohmann::ordered_json::parse (R"({ "roles": { "guitar": "g", "keys": "k" },
                                                            "separation": { "carve_db": 4.5 } })");
        document["role_positions"] = { { "g", { { "lane", "low" }, { "priority", row.guitarPriority } } },
                                       { "k", { { "lane", "low" }, { "priority", row.keysPriority } } } };
        const auto book = makeRulebookSnapshot ({ document, "lanes" });

        // A fresh hub for each row keeps the rows from seeing each other's records.
        QuentaHub hub;
        const auto guitar = hub.registerInstance (nullptr);
        const auto keys = hub.registerInstance (nullptr);
        // The guitar publishes first, while it is alone, and that placement is discarded. Its
        // second publication comes after keys has joined, so both placements checked below are
        // computed with the other instrument present.
        hub.publish (*guitar, quenta::test::publication ("guitar", -20.0, book));
        const auto keysPlacement = hub.publish (*keys, quenta::test::publication ("keys", -20.0, book));
        const auto guitarPlacement = hub.publish (*guitar, quenta::test::publication ("guitar", -20.0, book));

        const auto& carver = row.guitarCarves ? guitarPlacement : keysPlacement;
        const auto& other = row.guitarCarves ? keysPlacement : guitarPlacement;
        EXPECT_TRUE (carver.clash) << row.what;
        // The carver is given a cut at 80 Hz, the band this test expects for the low lane.
        EXPECT_FLOAT_EQ (carver.clashFreqHz, 80.0f) << row.what;
        EXPECT_FLOAT_EQ (carver.clashCutDb, -4.5f) << row.what;
        EXPECT_FALSE (other.clash) << row.what;
        EXPECT_EQ (other.clashFreqHz, 0.0f) << row.what;
        EXPECT_EQ (other.clashCutDb, 0.0f) << row.what;
    }
}

TEST (SessionHub, OnlyTheDriverEndsItsBroadcast)
{
    QuentaHub hub;
    const MacroValues macros { 150.0f, 90.0f, 100.0f, 110.0f, 80.0f, 2.0f };
    hub.broadcastFrom (3, macros, "gospel");

    // Ids 3 and 4 are never registered on this hub: broadcastFrom and endBroadcast work on ids
    // alone. An end request from id 4 is ignored because id 3 drives.
    hub.endBroadcast (4);
    auto broadcast = hub.broadcast();
    EXPECT_TRUE (broadcast.active) << "an instance that no longer drives cannot end another's broadcast";
    EXPECT_EQ (broadcast.driverId, 3);
    EXPECT_EQ (broadcast.macros, macros);
    EXPECT_EQ (broadcast.style, "gospel");

    hub.endBroadcast (3);
    EXPECT_FALSE (hub.broadcast().active);
}
