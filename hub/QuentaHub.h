#pragma once

#include "rules/Macros.h"
#include "rules/RulebookSnapshot.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace juce { class AudioProcessorValueTreeState; }

// The process-wide session hub: one registry of every instance the host loaded
// into this process, plus the few values the whole session shares.
//
// Locking: `mutex` guards the map, `nextId`, the records' instrument key,
// level, position and role, and the pointer to the session rulebook (an
// immutable snapshot, so publishing swaps a pointer and copies no document);
// the placement solver always runs under it. `broadcastMutex` guards only `broadcastStyle`. The two
// are never held together. Everything else is atomic, or written and read only
// on the message thread (the records' suggested role, track and style names).
class QuentaHub
{
public:
    struct Instance
    {
        int id = 0;
        std::string instrumentKey = "unknown";
        std::string position;
        std::string suggestedRole;
        std::string role;
        double levelDb = -120.0;
        std::atomic<float> panTarget { 0.0f };
        std::atomic<float> levelOffsetDb { 0.0f };
        std::atomic<bool> clash { false };
        std::atomic<float> clashFreqHz { 0.0f };
        std::atomic<float> clashWith { 0.0f };
        // Valid only while the owning processor exists: cleared under the hub
        // mutex when it leaves the hub, so a listed record that outlives its
        // processor reads null here. Users load it on the message thread and
        // use it before yielding (removal also happens on the message thread).
        std::atomic<juce::AudioProcessorValueTreeState*> parameters { nullptr };
        std::string trackName;
        std::string styleName;
        std::atomic<float> publishedLevelDb { -120.0f };
        std::atomic<bool> settled { false };
    };

    using InstancePtr = std::shared_ptr<Instance>;

    static QuentaHub& instance();

    // Registration and removal, called by the processor's constructor and destructor.
    InstancePtr registerInstance (juce::AudioProcessorValueTreeState* parameters);
    void removeInstance (const InstancePtr& record);

    // The rule engine's tick: publish this track and re-solve the session's placement.
    void publishToHub (Instance& record, const std::string& instrumentKey, const RulebookPtr& rulebook, double levelDb);

    // Copies of the records in ascending id order.
    std::vector<InstancePtr> listInstances();

    // Atomically raises the session generation so every instance listens again.
    void bumpGeneration() { generation.fetch_add (1); }

    std::mutex mutex;
    std::map<int, InstancePtr> instances;
    std::atomic<int> generation { 0 };
    int nextId = 1;
    RulebookPtr rulebook;
    bool rulebookLoaded = false;
    std::atomic<float> kickPeak { 0.0f };
    float sessionLevelDb = -120.0f;
    std::atomic<bool> broadcastActive { false };
    std::atomic<int> broadcasterId { -1 };
    std::atomic<bool> spatialEnabled { true };

    // The broadcast's six macros, in the order of `Macro`.
    std::array<std::atomic<float>, numMacros> sessionMacros { { { 100.0f }, { 100.0f }, { 100.0f }, { 100.0f }, { 100.0f }, { 0.0f } } };

    std::mutex broadcastMutex;
    std::string broadcastStyle;

private:
    QuentaHub() = default;
};
