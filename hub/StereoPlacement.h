#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <utility>
#include <vector>

// The rulebook's "stereo" section decides where each track sits left to right
// before the solver separates tracks that would sit on top of each other.

// The section as the solver reads it, taken from the rulebook once at load.
// Walked lists keep the file's order and only their numeric entries; pans
// and magnitudes are already brought from percentages to fractions.
struct StereoRules
{
    std::vector<std::pair<std::string, double>> namePositions; // "name_position"
    std::map<std::string, double> instrumentPositions;          // "pan_position"
    std::vector<double> backingVocalTiers;                      // "bv_pan_tiers", never empty
    std::map<std::string, double> panMagnitudes;                // "pan_magnitude"
    std::vector<std::pair<std::string, double>> sideHints;      // "side_hints"
};

// Reads the "stereo" section (any JSON value; what is not an object holds
// no rules). Never throws.
StereoRules readStereoRules (const nlohmann::ordered_json& stereo);

// The side factor the side hints give a track name: the first hint whose key
// is empty or occurs in `lowerName` wins. Sets `found` only when a hint
// applied; returns 0 otherwise.
double readSideHints (const StereoRules& stereo, const std::string& lowerName, bool& found);

// The pan (-1 left .. 1 right) the stereo rules give one track. `occurrence`
// counts earlier tracks of the session with the same instrument key, so pairs
// of like tracks mirror each other. Rules in precedence: track name
// ("name_position"), instrument ("pan_position"), backing-vocal tiers, then
// the instrument's "pan_magnitude".
double panFromStereoRules (const StereoRules& stereo,
                           const std::string& instrumentKey,
                           const std::string& lowerName,
                           int occurrence);

// A pan clamped to -1..1; anything that is not a finite number centres.
double clampPan (double pan);

// Track names are matched against rulebook fragments in lower case, byte by
// byte, as the rule engine does when it guesses an instrument from the name.
std::string lowerCaseTrackName (const std::string& name);
