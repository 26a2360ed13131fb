/*
 * Keeps one registry of instance records behind one mutex, keyed by an id that only grows, along
 * with the values the whole session shares: the last published rulebook, the solved session level,
 * the spatial switch, the generation and the broadcast. Each publish and each removal reruns the
 * placement solver over every record while holding that lock. The views and lists therefore never
 * catch a solve halfway. Each record's parameter tree has a lock of its own, and removal clears
 * the tree before it takes the hub's lock.
 */
#include "hub/QuentaHub.h"

#include "hub/PlacementSolver.h"

#include <algorithm>

QuentaHub& QuentaHub::instance()
{
    // This is a function-local static, so the shared hub is built once, on first use, even when
    // several instances reach it at the same time.
    static QuentaHub hub;
    return hub;
}

QuentaHub::InstancePtr QuentaHub::registerInstance (juce::AudioProcessorValueTreeState* parameterTree)
{
    // The tree is attached before the lock is taken. The id is handed out under the lock, starting
    // at 1, and is never reused because nextId only increments.
    auto record = std::make_shared<Instance>();
    record->parameters = parameterTree;

    const std::lock_guard<std::mutex> lock (mutex);
    record->id = nextId++;
    instances[record->id] = record;
    return record;
}

void QuentaHub::removeInstance (const InstancePtr& record)
{
    if (record == nullptr)
        return;

    // First, so no one can reach the tree once the processor starts to go;
    // a write already running finishes before this returns.
    {
        const std::lock_guard<std::mutex> lock (record->parametersLock);
        record->parameters = nullptr;
    }

    const std::lock_guard<std::mutex> lock (mutex);
    // Only the driver's own removal ends the broadcast; a broadcast by any other instance carries
    // on.
    if (broadcasting.driverId == record->id)
        broadcasting.active = false;
    // Anyone still holding an InstancePtr keeps the record alive after the erase, but
    // withParameters on it now returns false.
    instances.erase (record->id);
    placeSessionLocked();
}

HubPlacement QuentaHub::publish (Instance& record, const HubPublication& publication)
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Name, style and suggested role change only when the publication carries them. Key, level and
    // rulebook are taken every time, so a publication without a rulebook skips placement until a
    // later one carries a rulebook again.
    if (publication.trackName)
        record.trackName = *publication.trackName;
    if (publication.styleName)
        record.styleName = *publication.styleName;
    if (publication.suggestedRole)
        record.suggestedRole = *publication.suggestedRole;
    record.instrumentKey = publication.instrumentKey;
    record.levelDb = publication.levelDb;
    rulebook = publication.rulebook;
    placeSessionLocked();

    // The placement is read after the solve and under the same lock, so it already reflects this
    // publication.
    HubPlacement placement;
    placement.role = record.role;
    placement.panTarget = record.panTarget.load();
    placement.clash = record.clash.load();
    placement.clashFreqHz = record.clashFreqHz.load();
    placement.clashCutDb = record.clashWith.load();
    return placement;
}

void QuentaHub::placeSessionLocked()
{
    if (rulebook == nullptr)
        return;

    // Runs inside a processor's destructor and the rule engine's tick: nothing
    // may escape, and a solve that could not finish leaves the level as it was.
    try
    {
        sessionLevelDb = solvePlacement (instances, rulebook->placement, spatial);
    }
    catch (...)
    {
    }
}

QuentaHub::TrackView QuentaHub::viewLocked (const Instance& record)
{
    // Callers must hold the hub's lock, which guards the string fields and levelDb. Each atomic is
    // loaded once, on its own.
    TrackView view;
    view.id = record.id;
    view.instrumentKey = record.instrumentKey;
    view.role = record.role;
    view.trackName = record.trackName;
    view.levelDb = record.levelDb;
    view.panTarget = record.panTarget.load();
    view.levelOffsetDb = record.levelOffsetDb.load();
    view.publishedLevelDb = record.publishedLevelDb.load();
    view.clash = record.clash.load();
    view.settled = record.settled.load();
    return view;
}

QuentaHub::TrackView QuentaHub::view (const Instance& record) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return viewLocked (record);
}

QuentaHub::SessionView QuentaHub::session() const
{
    SessionView view;
    // Generation, level and tracks are copied under one lock, so they describe the same moment.
    // Iterating the std::map gives the ascending id order.
    const std::lock_guard<std::mutex> lock (mutex);
    view.generation = generation;
    view.levelDb = sessionLevelDb;
    view.tracks.reserve (instances.size());
    for (const auto& entry : instances)
        view.tracks.push_back (viewLocked (*entry.second));
    return view;
}

std::vector<QuentaHub::InstancePtr> QuentaHub::listInstances() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    std::vector<InstancePtr> list;
    list.reserve (instances.size());
    for (const auto& entry : instances)
        list.push_back (entry.second);
    return list;
}

std::vector<QuentaHub::ListedTrack> QuentaHub::listTracks() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    std::vector<ListedTrack> list;
    list.reserve (instances.size());
    for (const auto& entry : instances)
        list.push_back ({ entry.second, viewLocked (*entry.second) });
    return list;
}

RulebookPtr QuentaHub::sessionRulebook() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return rulebook;
}

void QuentaHub::bumpGeneration()
{
    const std::lock_guard<std::mutex> lock (mutex);
    ++generation;
}

void QuentaHub::broadcastFrom (int driverId, const MacroValues& macros, const std::string& style)
{
    const std::lock_guard<std::mutex> lock (mutex);
    // A new driver replaces whichever instance drove before, and from then on only its id can end
    // the broadcast.
    broadcasting.macros = macros;
    broadcasting.style = style;
    broadcasting.driverId = driverId;
    broadcasting.active = true;
}

void QuentaHub::endBroadcast (int driverId)
{
    const std::lock_guard<std::mutex> lock (mutex);
    // A mismatched id changes nothing. On a match, the macros and style are kept and only marked
    // inactive.
    if (broadcasting.driverId == driverId)
        broadcasting.active = false;
}

QuentaHub::Broadcast QuentaHub::broadcast() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return broadcasting;
}

void QuentaHub::setSpatialEnabled (bool enabled)
{
    const std::lock_guard<std::mutex> lock (mutex);
    // This does not re-place the session; the new setting takes effect at the next publish or
    // removal.
    spatial = enabled;
}

bool QuentaHub::spatialEnabled() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return spatial;
}

bool QuentaHub::TrackView::heard() const noexcept
{
    return isHeardLevel (levelDb);
}

bool QuentaHub::SessionView::hasLeadVocal() const noexcept
{
    // These helpers work on the copied tracks, so they need no lock.
    return std::any_of (tracks.begin(), tracks.end(), [] (const TrackView& track) { return isLeadVocalKey (track.instrumentKey); });
}

int QuentaHub::SessionView::heardCount() const noexcept
{
    return (int) std::count_if (tracks.begin(), tracks.end(), [] (const TrackView& track) { return track.heard(); });
}

int QuentaHub::SessionView::heardAndSettledCount() const noexcept
{
    // A track counts here only when it is above the heard floor and its copy is also marked
    // settled.
    return (int) std::count_if (tracks.begin(), tracks.end(), [] (const TrackView& track) { return track.heard() && track.settled; });
}
