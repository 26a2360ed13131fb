/*
 * Sets the placement of a hub's instances on each solve. solvePlacement gathers the non-null
 * records in map order. placeEachInstance sets each record's pan and position name, clears its
 * clash fields and sums heard levels per instrument group. The anchor taken from those groups
 * drives the level offsets. Role mode, chosen when spatial placement is on and both role sections
 * are present, moves tracks toward their positions' depths and then separates pans and frequency
 * lanes among candidates. Group mode pulls each group toward its group depth and marks clash
 * instruments when a lead vocal is present. Roles are assigned last, and the sum of group levels
 * is returned. Every result is written into the records, so later steps rely on earlier ones:
 * pushApartAtEqualDepth reads pans placeEachInstance stored, and carving sets clash fields only
 * after they were cleared.
 */
#include "hub/PlacementSolver.h"

#include "hub/Roles.h"
#include "hub/StereoPlacement.h"
#include "rules/TrackTables.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
using Instance = QuentaHub::Instance;

// silentDb sits below notHeardDb, so an anchor with no heard group (-120) fails every `anchor >
// notHeardDb` test.
constexpr double notHeardDb = -119.0;   // a level at or below this was never heard
constexpr double silentDb = -120.0;

struct GroupLevel
{
    // A sum of dB values, so average() is the arithmetic mean in dB, not in power.
    double sum = 0.0;
    int count = 0;

    bool heard() const { return count > 0; }
    double average() const { return heard() ? sum / count : silentDb; }
};

using GroupLevels = std::map<std::string, GroupLevel>;

// The level everything else is placed against: the vocals when they are
// heard, else the loudest group.
double anchorLevel (const GroupLevels& groups)
{
    // The key is the instrument group name, the one quenta::instrumentGroup returns.
    const auto vocals = groups.find ("vocals");
    if (vocals != groups.end() && vocals->second.heard())
        return vocals->second.average();

    // Unheard groups average to silentDb, so they never rise above a heard one.
    double anchor = silentDb;
    for (const auto& group : groups)
        anchor = std::max (anchor, group.second.average());
    return anchor;
}

// Pans from the stereo rules, group levels and role positions; clears the
// clash fields so only this solve's carving can set them.
GroupLevels placeEachInstance (const std::vector<Instance*>& records, const PlacementRules& rules, bool roleMode)
{
    GroupLevels groups;
    std::map<std::string, int> seenPerKey;

    for (auto* record : records)
    {
        // The count of earlier records with the same key: 0 for the first, 1 for the second.
        // Records follow the map's key order, so the count follows instance ids.
        const int occurrence = seenPerKey[record->instrumentKey]++;
        const auto lowerName = lowerCaseTrackName (record->trackName);
        const auto pan = panFromStereoRules (rules.stereo, record->instrumentKey, lowerName, occurrence);
        record->panTarget.store (static_cast<float> (pan));

        // Only heard levels enter group sums, so a silent track does not drag its group's mean
        // down.
        if (isHeardLevel (record->levelDb))
        {
            auto& group = groups[quenta::instrumentGroup (record->instrumentKey)];
            group.sum += record->levelDb;
            ++group.count;
        }

        const auto role = rules.roles.find (record->instrumentKey);
        // Outside role mode, or for a key without a role, the position is empty; solveRoleMode
        // then neither places the track nor makes it a candidate.
        record->position = roleMode && role != rules.roles.end() ? role->second : std::string();

        // Reset on every solve so a previous solve's carve or clash flag cannot linger.
        record->clashFreqHz.store (0.0f);
        record->clashWith.store (0.0f);
        record->clash.store (false);
    }
    return groups;
}

// What the solver needs of a role-mode candidate's position, read once per solve.
struct Candidate
{
    Instance* record = nullptr;
    double depthDb = 0.0;
    bool pinCenter = false;
    std::string lane;
    double priority = 0.0;
};

float laneFrequency (const std::string& lane)
{
    // Each lane name maps to a centre frequency; an unknown lane gives 0, and carveSharedLanes
    // skips it.
    if (lane == "low")      return 80.0f;
    if (lane == "low_mid")  return 250.0f;
    if (lane == "mid")      return 1000.0f;
    if (lane == "high_mid") return 3000.0f;
    if (lane == "high")     return 8000.0f;
    return 0.0f;
}

// Tracks at one depth whose pans nearly coincide are pushed apart: the less
// important one moves to the far side of the other.
void pushApartAtEqualDepth (const std::vector<Candidate>& candidates, const PlacementRules& rules)
{
    const auto push = rules.panPush;
    // The negated test also returns on NaN.
    if (! (push > 0.0))
        return;

    const auto threshold = rules.panThreshold;
    // For example, push 0.6 with maxPan 0.5 moves a track to ±0.5.
    const auto magnitude = std::min (push, rules.maxPan);

    for (size_t i = 0; i < candidates.size(); ++i)
    {
        for (size_t j = i + 1; j < candidates.size(); ++j)
        {
            const auto& a = candidates[i];
            const auto& b = candidates[j];
            // Depths are compared in 3 dB steps: -4 and -2 both round to -1 and count as equal,
            // while -4.6 rounds to -2.
            if (std::round (a.depthDb / 3.0) != std::round (b.depthDb / 3.0))
                continue;

            // Pans are read live, so a move made for an earlier pair is seen by later pairs.
            const double panA = a.record->panTarget.load();
            const double panB = b.record->panTarget.load();
            // Written as a negated `<` so NaN pans are also skipped.
            if (! (std::abs (panA - panB) < threshold))
                continue;
            if (a.pinCenter && b.pinCenter)
                continue;

            // An unpinned track moves when the other is pinned or its priority is lower or equal;
            // on a tie, the earlier candidate moves.
            const bool aMoves = ! a.pinCenter && (b.pinCenter || a.priority <= b.priority);
            auto* mover = aMoves ? a.record : b.record;
            const double otherPan = aMoves ? panB : panA;
            // The mover goes to the side opposite the other track: other at 0.2 sends it to
            // -magnitude, other at 0 or below to +magnitude.
            mover->panTarget.store (static_cast<float> (clampPan (otherPan > 0.0 ? -magnitude : magnitude)));
        }
    }
}

// Two tracks in one frequency lane: the less important one carves a dip
// there so the other keeps the band.
void carveSharedLanes (const std::vector<Candidate>& candidates, const PlacementRules& rules)
{
    const auto carveDb = rules.carveDb;
    if (! (carveDb > 0.0))
        return;

    for (size_t i = 0; i < candidates.size(); ++i)
    {
        for (size_t j = i + 1; j < candidates.size(); ++j)
        {
            const auto& a = candidates[i];
            const auto& b = candidates[j];
            // An empty lane never clashes.
            if (a.lane.empty() || a.lane != b.lane)
                continue;

            const auto frequency = laneFrequency (a.lane);
            if (frequency <= 0.0f)
                continue;

            // The lower or equal priority carves. A record in several clashing pairs keeps the
            // values of the last pair.
            auto* carver = a.priority <= b.priority ? a.record : b.record;
            carver->clashFreqHz.store (frequency);
            // Stored as a cut: a carveDb of 4 gives -4.
            carver->clashWith.store (static_cast<float> (-carveDb));
            carver->clash.store (true);
        }
    }
}

void solveRoleMode (const std::vector<Instance*>& records, const PlacementRules& rules, double anchor)
{
    std::vector<Candidate> candidates;
    for (auto* record : records)
    {
        const auto& positionName = record->position;
        const auto position = rules.positionOf (positionName);
        // With no position, depth is 0; otherwise the rulebook's depth applies, or the default
        // one.
        const auto depthDb = positionName.empty() ? 0.0 : position.depthDb;

        // Placement needs a heard anchor, a heard track and a position.
        const bool placed = anchor > notHeardDb && isHeardLevel (record->levelDb) && ! positionName.empty();
        const auto want = placed ? anchor + depthDb - record->levelDb : 0.0;
        // For example, anchor -10, depth -6 and level -12 give want -4, kept if maxTrim is at
        // least 4. A level of -30 gives want 14, which is cut to maxPushUp.
        record->levelOffsetDb.store (static_cast<float> (std::max (-rules.maxTrim, std::min (want, rules.maxPushUp))));

        // Candidacy needs only a level above minLevelDb and a position, not a heard anchor.
        if (record->levelDb > rules.minLevelDb && ! positionName.empty())
            candidates.push_back ({ record, depthDb, position.pinCenter, position.lane, position.priority });
    }

    // Pan pushing and lane carving write different fields, so their order does not change the
    // result.
    pushApartAtEqualDepth (candidates, rules);
    carveSharedLanes (candidates, rules);
}

void solveGroupMode (const std::vector<Instance*>& records, const PlacementRules& rules, const GroupLevels& groups, double anchor)
{
    // Only keys "vocals" and "lead vocals" count.
    const bool vocalPresent = std::any_of (records.begin(), records.end(),
                                           [] (const Instance* r) { return isLeadVocalKey (r->instrumentKey); });

    for (auto* record : records)
    {
        // Group mode sets the flag directly from the clash list, replacing the false written by
        // placeEachInstance.
        record->clash.store (vocalPresent && rules.clashInstruments.count (record->instrumentKey) > 0);

        const auto groupName = quenta::instrumentGroup (record->instrumentKey);
        const auto group = groups.find (groupName);
        double offset = 0.0;
        // The offset can only pull down: anchor -10, depth -4 and a group mean of -8 give -6,
        // limited below by -maxTrim; a group already below its target gets 0.
        if (anchor > notHeardDb && group != groups.end() && group->second.heard())
        {
            const auto depth = rules.groupDepthDb (groupName);
            offset = std::max (-rules.maxTrim, std::min (anchor + depth - group->second.average(), 0.0));
        }
        record->levelOffsetDb.store (static_cast<float> (offset));
    }
}

// One lead per session: a singing voice takes it; without one, the loudest
// instrument the rule engines suggested as lead keeps it and the others support.
void assignRoles (const std::vector<Instance*>& records)
{
    // Each lead-vocal record with a suggested role takes lead.
    bool vocalLead = false;
    for (auto* record : records)
    {
        if (isLeadVocalKey (record->instrumentKey) && ! record->suggestedRole.empty())
        {
            record->role = RoleKeys::lead;
            vocalLead = true;
        }
    }

    // Only a strictly louder level replaces the candidate, so on equal levels the earlier record
    // keeps it.
    const Instance* leadCandidate = nullptr;
    if (! vocalLead)
        for (auto* record : records)
            if (! isLeadVocalKey (record->instrumentKey) && record->suggestedRole == RoleKeys::lead
                && (leadCandidate == nullptr || record->levelDb > leadCandidate->levelDb))
                leadCandidate = record;

    for (auto* record : records)
    {
        // Vocals were handled above; a record with no suggestion keeps the role it had.
        if (isLeadVocalKey (record->instrumentKey) || record->suggestedRole.empty())
            continue;

        if (record->suggestedRole == RoleKeys::lead)
            record->role = record == leadCandidate ? RoleKeys::lead : RoleKeys::support;
        else
            record->role = record->suggestedRole;
    }
}

float sessionLevel (const GroupLevels& groups)
{
    // Each heard group adds its mean turned into amplitude, weighted by its track count. Two
    // one-track groups at -20 dB sum to 0.2, which is about -14 dB.
    double amplitudeSum = 0.0;
    for (const auto& group : groups)
        if (group.second.heard())
            amplitudeSum += group.second.count * std::pow (10.0, group.second.average() / 20.0);

    // A sum at or below 1e-9, including no heard group at all, gives silentDb.
    return amplitudeSum > 1.0e-9 ? static_cast<float> (20.0 * std::log10 (amplitudeSum)) : static_cast<float> (silentDb);
}
} // namespace

float solvePlacement (const std::map<int, QuentaHub::InstancePtr>& instances, const PlacementRules& rules, bool spatialEnabled)
{
    std::vector<Instance*> records;
    records.reserve (instances.size());
    for (const auto& entry : instances)
        if (entry.second != nullptr)
            records.push_back (entry.second.get());

    // Role mode also needs the rulebook to have both sections; otherwise group mode runs.
    const bool roleMode = spatialEnabled && rules.hasRoles && rules.hasRolePositions;

    const auto groups = placeEachInstance (records, rules, roleMode);
    const auto anchor = anchorLevel (groups);

    if (roleMode)
        solveRoleMode (records, rules, anchor);
    else
        solveGroupMode (records, rules, groups, anchor);

    assignRoles (records);
    return sessionLevel (groups);
}

bool isHeardLevel (double levelDb) noexcept
{
    // Strictly above -119 dB.
    return levelDb > notHeardDb;
}

bool isLeadVocalKey (const std::string& instrumentKey) noexcept
{
    return instrumentKey == "vocals" || instrumentKey == "lead vocals";
}
