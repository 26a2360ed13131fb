#pragma once

#include "rules/Macros.h"
#include "rules/RulebookSnapshot.h"
#include "rules/TickHost.h"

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
// Every method hands over or takes one consistent value under the hub's lock;
// the placement solver runs under it too. The records' atomics (pan, level
// offset, clash, published level, settled) are written by the solver or by
// their own instance and read without the lock, the level offset by the
// render thread. The session's kick level is the render thread's alone.
class QuentaHub
{
public:
    // One instance's record. The string fields and `levelDb` belong to the
    // hub's lock: they are written by `publish` and the solver and read
    // through `view` and `session`.
    struct Instance
    {
        int id = 0;
        std::string instrumentKey = "unknown";
        std::string position;
        std::string suggestedRole;
        std::string role;
        std::string trackName;
        std::string styleName;
        double levelDb = -120.0;
        std::atomic<float> panTarget { 0.0f };
        std::atomic<float> levelOffsetDb { 0.0f };
        std::atomic<bool> clash { false };
        std::atomic<float> clashFreqHz { 0.0f };
        std::atomic<float> clashWith { 0.0f };
        std::atomic<float> publishedLevelDb { -120.0f };
        std::atomic<bool> settled { false };

        // Runs `use` with the instance's parameter tree and returns true while
        // its processor is in the hub; once it has left, runs nothing and
        // returns false. Another instance's parameters are reached only this
        // way, looked up again for every write: removal waits for a `use`
        // that is running, so the tree cannot go away under it. `use` must
        // not keep the tree, nor reach this record's parameters again.
        template <typename Use>
        bool withParameters (Use&& use) const
        {
            const std::lock_guard<std::mutex> lock (parametersLock);
            if (parameters == nullptr)
                return false;
            use (*parameters);
            return true;
        }

    private:
        friend class QuentaHub;
        mutable std::mutex parametersLock;
        juce::AudioProcessorValueTreeState* parameters = nullptr;
    };

    using InstancePtr = std::shared_ptr<Instance>;

    // A copy of one record, taken under the hub's lock.
    struct TrackView
    {
        int id = 0;
        std::string instrumentKey;
        std::string role;
        std::string trackName;
        double levelDb = -120.0;
        float panTarget = 0.0f;
        float levelOffsetDb = 0.0f;
        float publishedLevelDb = -120.0f;
        bool clash = false;
        bool settled = false;

        bool heard() const noexcept;
    };

    // One record's handle and a copy of it, taken together under the hub's lock.
    struct ListedTrack
    {
        InstancePtr record;
        TrackView view;
    };

    // The whole session at one moment: its re-listen generation, its level
    // as the solver last placed it, and every track in ascending id order.
    struct SessionView
    {
        int generation = 0;
        float levelDb = -120.0f;
        std::vector<TrackView> tracks;

        bool hasLeadVocal() const noexcept;
        int heardCount() const noexcept;
        int heardAndSettledCount() const noexcept;
    };

    // The six macros and the style one instance hands the whole session.
    struct Broadcast
    {
        bool active = false;
        int driverId = -1;
        std::string style;
        MacroValues macros { 100.0f, 100.0f, 100.0f, 100.0f, 100.0f, 0.0f };
    };

    // The process has one hub; tests may make their own.
    static QuentaHub& instance();
    QuentaHub() = default;

    // Registration and removal, called by the processor's constructor and
    // destructor. Removal takes the parameters out of the record first, ends
    // the instance's broadcast and places the rest of the session again.
    InstancePtr registerInstance (juce::AudioProcessorValueTreeState* parameters);
    void removeInstance (const InstancePtr& record);

    // The rule engine's tick: writes this track into its record, makes the
    // publication's rulebook the session's, places the session again and
    // returns where this track landed.
    HubPlacement publish (Instance& record, const HubPublication& publication);

    TrackView view (const Instance& record) const;
    SessionView session() const;

    // Copies of the record handles in ascending id order.
    std::vector<InstancePtr> listInstances() const;

    // Every record's handle with its copy, in ascending id order.
    std::vector<ListedTrack> listTracks() const;

    // The rulebook the session is placed by: the one published last.
    RulebookPtr sessionRulebook() const;

    // Raises the session generation so every instance listens again.
    void bumpGeneration();

    // The instance `driverId` drives the session with these macros and style;
    // ending it is the driver's alone, so a late end from an instance that
    // no longer drives changes nothing.
    void broadcastFrom (int driverId, const MacroValues& macros, const std::string& style);
    void endBroadcast (int driverId);
    Broadcast broadcast() const;

    // The master bus's spatial switch; the next placement follows it.
    void setSpatialEnabled (bool enabled);
    bool spatialEnabled() const;

    // The session's kick level: published and read by the render threads.
    std::atomic<float>& kickLevel() noexcept { return kickPeak; }

private:
    void placeSessionLocked();
    static TrackView viewLocked (const Instance& record);

    mutable std::mutex mutex;
    std::map<int, InstancePtr> instances;
    int nextId = 1;
    int generation = 0;
    RulebookPtr rulebook;
    float sessionLevelDb = -120.0f;
    bool spatial = true;
    Broadcast broadcasting;

    std::atomic<float> kickPeak { 0.0f };
};
