#pragma once

#include "rules/RulebookDefaults.h"

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

// The `gain` section of a rulebook as the gain plan, the volume correction,
// the vocal rider and the window's readout read it, once at load. A missing
// section or a key of another JSON type leaves its default.
struct GainRules
{
    // A track is staged only when the section is a non-empty object.
    bool present = false;

    double targetRmsDbfs = RulebookDefaults::targetRmsDbfs;
    double headroomDb = RulebookDefaults::headroomDb;
    double peakCeilingDbfs = RulebookDefaults::peakCeilingDbfs;
    double faderPeakCeilingDbfs = RulebookDefaults::planFaderPeakCeilingDbfs;
    double clipWarningDbfs = RulebookDefaults::clipWarningDbfs;

    // "instrument_targets": its object entries in file order, each with the
    // string elements of its `sources` array.
    struct InstrumentTarget
    {
        std::set<std::string> sources;
        double targetRmsDbfs = RulebookDefaults::instrumentTargetRmsDbfs;
    };
    std::vector<InstrumentTarget> instrumentTargets;
};

GainRules readGainRules (const nlohmann::ordered_json& document);
