#pragma once

#include "hub/StereoPlacement.h"
#include "rules/RulebookDefaults.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>

// What the placement solver reads of a rulebook, taken from the document once
// when the rulebook loads, so a solve (which runs on every publish of every
// instance, under the hub's lock) never goes back to the JSON.
struct PlacementRules
{
    // One "role_positions" entry.
    struct Position
    {
        double depthDb;
        bool pinCenter;
        std::string lane;
        double priority;
    };

    // Role mode needs both sections present as non-empty objects.
    bool hasRoles = false;
    bool hasRolePositions = false;

    std::map<std::string, std::string> roles;  // instrument key -> position name
    std::map<std::string, Position> positions; // the object entries of "role_positions"

    // "separation"
    double minLevelDb = RulebookDefaults::minLevelDb;
    double panThreshold = RulebookDefaults::panThreshold;
    double panPush = RulebookDefaults::panPush;
    double maxPan = RulebookDefaults::maxPan;
    double carveDb = RulebookDefaults::carveDb;

    // "depth_hierarchy"
    double maxTrim = RulebookDefaults::maxTrim;
    double maxPushUp = RulebookDefaults::maxPushUp; // 0 unless "allow_push_up" is true
    std::map<std::string, double> groupDepths;

    // "declash" . "clash_instruments"
    std::set<std::string> clashInstruments;

    StereoRules stereo;

    // The position of `name`; one the rulebook does not describe has the
    // default depth and pin, no lane, and the priority its name implies.
    Position positionOf (const std::string& name) const;

    // The depth of an instrument group under the anchor in group mode.
    double groupDepthDb (const std::string& group) const;
};

// Reads the sections from a rulebook document (any JSON value). Never throws.
PlacementRules readPlacementRules (const nlohmann::ordered_json& document);
