#include "hub/QuentaHub.h"
#include "processor/QuentaAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
std::vector<int> idsOf (const std::vector<QuentaHub::InstancePtr>& list)
{
    std::vector<int> ids;
    for (auto& record : list)
        ids.push_back (record->id);
    return ids;
}

bool listed (int id)
{
    const auto ids = idsOf (QuentaHub::instance().listInstances());
    return std::find (ids.begin(), ids.end(), id) != ids.end();
}
} // namespace

TEST (SessionHub, IdsGrowInRegistrationOrderAndAreNeverReused)
{
    auto a = std::make_unique<QuentaAudioProcessor>();
    auto b = std::make_unique<QuentaAudioProcessor>();
    auto c = std::make_unique<QuentaAudioProcessor>();
    const int first = a->hubInstance->id;
    EXPECT_EQ (b->hubInstance->id, first + 1);
    EXPECT_EQ (c->hubInstance->id, first + 2);

    b.reset();
    auto d = std::make_unique<QuentaAudioProcessor>();
    EXPECT_EQ (d->hubInstance->id, first + 3);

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

    QuentaHub::InstancePtr kept;
    for (auto& record : QuentaHub::instance().listInstances())
        if (record->id == id)
            kept = record;
    ASSERT_NE (kept, nullptr);
    EXPECT_EQ (kept->parameters.load(), &processor->parameters);

    processor.reset();
    EXPECT_EQ (kept->id, id);
    EXPECT_EQ (kept->instrumentKey, "unknown");
    EXPECT_EQ (kept->parameters.load(), nullptr);
    EXPECT_FALSE (listed (id));
}

TEST (SessionHub, NewRecordStartsWithItsInitialValues)
{
    QuentaAudioProcessor processor;
    const auto& record = *processor.hubInstance;
    EXPECT_EQ (record.instrumentKey, "unknown");
    EXPECT_TRUE (record.role.empty());
    EXPECT_DOUBLE_EQ (record.levelDb, -120.0);
    EXPECT_FLOAT_EQ (record.panTarget.load(), 0.0f);
    EXPECT_FLOAT_EQ (record.levelOffsetDb.load(), 0.0f);
    EXPECT_FALSE (record.clash.load());
    EXPECT_FLOAT_EQ (record.publishedLevelDb.load(), -120.0f);
    EXPECT_FALSE (record.settled.load());
    EXPECT_EQ (processor.ruleEngine.state.seenHubGeneration, QuentaHub::instance().generation.load());
}

TEST (SessionHub, DestroyingTheBroadcasterClearsTheBroadcastOnly)
{
    auto& hub = QuentaHub::instance();
    auto broadcaster = std::make_unique<QuentaAudioProcessor>();
    auto other = std::make_unique<QuentaAudioProcessor>();
    const int broadcasterId = broadcaster->hubInstance->id;

    hub.broadcasterId = broadcasterId;
    hub.broadcastActive = true;

    other.reset();
    EXPECT_TRUE (hub.broadcastActive.load());

    broadcaster.reset();
    EXPECT_FALSE (hub.broadcastActive.load());
    EXPECT_EQ (hub.broadcasterId.load(), broadcasterId);
}

TEST (SessionHub, LastPublisherSetsTheSessionRulebook)
{
    auto& hub = QuentaHub::instance();
    QuentaAudioProcessor a, b;

    const auto first = makeRulebookSnapshot ({ nlohmann::ordered_json { { "name", "first" } }, "first" });
    const auto second = makeRulebookSnapshot ({ nlohmann::ordered_json { { "name", "second" } }, "second" });

    hub.publishToHub (*a.hubInstance, "kick", first, -12.0);
    hub.publishToHub (*b.hubInstance, "bass", second, -18.0);

    const std::lock_guard<std::mutex> lock (hub.mutex);
    EXPECT_TRUE (hub.rulebookLoaded);
    EXPECT_EQ (hub.rulebook, second) << "the hub shares the publisher's snapshot, it keeps no copy";
    EXPECT_EQ (hub.rulebook->name, "second");
    EXPECT_EQ (a.hubInstance->instrumentKey, "kick");
    EXPECT_DOUBLE_EQ (b.hubInstance->levelDb, -18.0);
}
