/*
 * Turns a rulebook document into PlacementRules. Each section is fetched through the reader
 * helpers; numbers are clamped into RulebookRanges, missing or mistyped values fall back to
 * RulebookDefaults, and array or map entries of the wrong JSON type are skipped. positionOf and
 * groupDepthDb then answer the solver's lookups, using the parsed values first and built-in
 * defaults otherwise.
 */
#include "hub/PlacementRules.h"

#include "hub/Roles.h"
#include "rules/RulebookDefaults.h"
#include "rules/RulebookReaders.h"

#include <algorithm>
#include <cmath>

namespace
{
using Json = nlohmann::ordered_json;
} // namespace

PlacementRules readPlacementRules (const Json& document)
{
    namespace defaults = RulebookDefaults;
    namespace ranges = RulebookRanges;
    PlacementRules rules;

    // Presence is recorded apart from the maps: solvePlacement needs both flags for role mode,
    // even when every entry below is skipped.
    rules.hasRoles = jsonHasValue (document, "roles");
    rules.hasRolePositions = jsonHasValue (document, "role_positions");

    // Only string values map an instrument key to a position name; any other value is dropped
    // without error.
    const auto& roles = jsonObjectOrNull (document, "roles");
    if (roles.is_object())
        for (const auto& entry : roles.items())
            if (entry.value().is_string())
                rules.roles.emplace (entry.key(), entry.value().get<std::string>());

    // Entries that are not objects are skipped. Depth is clamped to ±largestMoveDb, and priority
    // comes from positionPriority given the entry and its key.
    const auto& positions = jsonObjectOrNull (document, "role_positions");
    if (positions.is_object())
        for (const auto& entry : positions.items())
            if (entry.value().is_object())
                rules.positions.emplace (entry.key(),
                                         PlacementRules::Position { jsonNumberWithin (entry.value(), "depth_db", defaults::positionDepthDb,
                                                                                                -ranges::largestMoveDb, ranges::largestMoveDb),
                                                                    jsonBoolOr (entry.value(), "pin_center", defaults::pinCenter),
                                                                    jsonStringOr (entry.value(), "lane", {}),
                                                                    positionPriority (entry.value(), entry.key()) });

    const auto& separation = jsonObjectOrNull (document, "separation");
    // The floor may lie anywhere from lowestFloorDb up to 0 dB; pan threshold, push and maximum
    // are fractions in [0, 1].
    rules.minLevelDb = jsonNumberWithin (separation, "min_level_db", defaults::minLevelDb, ranges::lowestFloorDb, 0.0);
    rules.panThreshold = jsonNumberWithin (separation, "pan_thresh", defaults::panThreshold, 0.0, 1.0);
    rules.panPush = jsonNumberWithin (separation, "pan_push", defaults::panPush, 0.0, 1.0);
    rules.maxPan = jsonNumberWithin (separation, "max_pan", defaults::maxPan, 0.0, 1.0);
    // A zero or negative carve is kept as read; carveSharedLanes does nothing unless it is above
    // 0.
    rules.carveDb = jsonNumberWithin (separation, "carve_db", defaults::carveDb, -ranges::largestMoveDb, ranges::largestMoveDb);

    const auto& hierarchy = jsonObjectOrNull (document, "depth_hierarchy");
    // The trim is a limit on how far a track is pulled down; written as a
    // negative number it means the same limit, never a lift.
    rules.maxTrim = std::abs (jsonNumberWithin (hierarchy, "max_trim", defaults::maxTrim, -ranges::largestMoveDb, ranges::largestMoveDb));
    // When push-up is off, maxPushUp is 0, so a role-mode offset is capped at 0 and can only pull
    // a track down.
    rules.maxPushUp = jsonBoolOr (hierarchy, "allow_push_up", defaults::allowPushUp)
                          ? jsonNumberWithin (hierarchy, "max_push_up", defaults::maxPushUp, 0.0, ranges::largestMoveDb)
                          : 0.0;
    // Every numeric member of the section becomes a group depth clamped to ±largestMoveDb; this
    // includes max_trim and max_push_up under their own names.
    if (hierarchy.is_object())
        for (const auto& entry : hierarchy.items())
            if (entry.value().is_number())
                rules.groupDepths.emplace (entry.key(), std::clamp (entry.value().get<double>(), -ranges::largestMoveDb,
                                                                    ranges::largestMoveDb));

    const auto& declash = jsonObjectOrNull (document, "declash");
    // find runs only on an object; when the section is not an object, end() stands for a missing
    // list.
    const auto clashList = declash.is_object() ? declash.find ("clash_instruments") : declash.end();
    if (declash.is_object() && clashList != declash.end() && clashList->is_array())
        for (const auto& element : *clashList)
            if (element.is_string())
                rules.clashInstruments.insert (element.get<std::string>());

    // The stereo section is read separately by readStereoRules.
    rules.stereo = readStereoRules (jsonObjectOrNull (document, "stereo"));
    return rules;
}

PlacementRules::Position PlacementRules::positionOf (const std::string& name) const
{
    const auto found = positions.find (name);
    if (found != positions.end())
        return found->second;

    // A name absent from role_positions, including the empty name, gets the default depth and pin,
    // an empty lane, and rolePriority's priority.
    return { RulebookDefaults::positionDepthDb, RulebookDefaults::pinCenter, {}, rolePriority (name) };
}

double PlacementRules::groupDepthDb (const std::string& group) const
{
    // A depth set in the rulebook wins over the built-in depth for that group; a name with neither
    // gets otherGroupDepthDb.
    const auto found = groupDepths.find (group);
    if (found != groupDepths.end())
        return found->second;

    if (group == "bass")
        return RulebookDefaults::bassDepthDb;
    if (group == "drums")
        return RulebookDefaults::drumsDepthDb;
    if (group == "vocals")
        return RulebookDefaults::vocalsDepthDb;
    if (group == "instruments")
        return RulebookDefaults::instrumentsDepthDb;
    return RulebookDefaults::otherGroupDepthDb;
}
