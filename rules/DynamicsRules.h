#pragma once

#include "rules/DecisionRecords.h"
#include "rules/RulebookDefaults.h"
#include "rules/TrackFeatures.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>

// The dynamics rules of a rulebook, read once at load, and the records the
// compression, saturation and de-esser decisions build from them before the
// macros act on top. A missing section, a key of another JSON type or an
// entry of another shape counts as absent and leaves its default.

// One of the `compression` section's `profiles`; a profile that is no object
// reads as all defaults.
struct CompressorProfile
{
    double ratio = RulebookDefaults::profileRatio;
    double attackMs = RulebookDefaults::profileAttackMs;
    std::optional<double> releaseMs; // absent: the record keeps its own
    bool releaseAuto = false;        // "release_ms": "auto"
};

// The `compression` section.
struct CompressionRules
{
    // Without the section (a non-empty object) the compressor stays off.
    bool present = false;

    // A track below both is already flat in level and peaks.
    double skipIfCrestBelow = RulebookDefaults::skipIfCrestBelow;
    double skipIfDynamicRangeBelow = RulebookDefaults::skipIfDynamicRangeBelow;

    std::map<std::string, std::string> profileFor; // "profile_for": its string entries
    std::map<std::string, CompressorProfile> profiles;

    // "parallel_comp_for" when it is an array; without one, a built-in rule.
    std::optional<std::set<std::string>> parallelFor;
    double parallelMinCrest = RulebookDefaults::parallelMinCrest;
    double parallelTargetGrDb = RulebookDefaults::parallelTargetGrDb;
    double parallelMixPct = RulebookDefaults::parallelMixPct;
    double targetGrDb = RulebookDefaults::targetGrDb;

    // The profile of that name, else "gentle_warmth", else one of defaults.
    const CompressorProfile& profile (const std::string& name) const;
};

// The `saturation` section, with the warmth macro's low-mid lift that the EQ
// decision adds.
struct SaturationRules
{
    // Without the section (a non-empty object) nothing saturates by rule.
    bool present = false;
    double tapeIfCrestAbove = RulebookDefaults::tapeIfCrestAbove;
    std::set<std::string> tubeFor;
    double tubeIfLowEnergyAbove = RulebookDefaults::tubeIfLowEnergyAbove;
    bool consoleWarmth = RulebookDefaults::consoleWarmthEnabled;
    double saturateAboveHz = RulebookDefaults::saturateAboveHz;
    double warmthLowMidDb = RulebookDefaults::warmthLowMidDb;
    double warmthLowMidHz = RulebookDefaults::warmthLowMidHz;
};

// `deesser` . `targets`: the active de-esser of each instrument whose entry is an object.
struct DeEsserRules
{
    std::map<std::string, DeEsserDecision> targets;
};

CompressionRules readCompressionRules (const nlohmann::ordered_json& document);
SaturationRules readSaturationRules (const nlohmann::ordered_json& document);
DeEsserRules readDeEsserRules (const nlohmann::ordered_json& document);

// A profile's ratio text: "a:b" is a / b (a when b is 0), a plain number is
// itself; text that is no decimal number reads 0. A ratio that is not text at
// all counts as "2:1".
double ratioFromText (const nlohmann::ordered_json& ratio);

// The compressor the `compression` section gives a track with these
// measurements: a profile by instrument (or by crest), parallel for kicks and
// spiky drums, a threshold the aimed-for reduction above the track's level.
// Inactive without the section, or for a track already flat in level and peaks.
CompressorDecision rulebookCompressor (const TrackFeatures& features, const CompressionRules& rules);

// The saturation the `saturation` section gives: tape for spiky tracks, tube
// for listed ones with low end, console colour for every tonal track when asked.
SaturationDecision rulebookSaturation (const TrackFeatures& features, const SaturationRules& rules);

// The de-esser of the instrument's `deesser.targets` entry; inactive without one.
DeEsserDecision rulebookDeEsser (const std::string& key, const DeEsserRules& rules);
