#pragma once

#include <nlohmann/json.hpp>

#include <string>

// The rulebook's "stereo" section decides where each track sits left to right
// before the solver separates tracks that would sit on top of each other.

// The side factor the "side_hints" of `stereo` give a track name: entries are
// walked in file order, non-numeric values are skipped, and the first entry
// whose key is empty or occurs in `lowerName` wins. Sets `found` only when an
// entry applied; returns 0 otherwise. Never throws.
double readSideHints (const nlohmann::ordered_json& stereo, const std::string& lowerName, bool& found);

// The pan (-1 left .. 1 right) the stereo rules give one track. `occurrence`
// counts earlier tracks of the session with the same instrument key, so pairs
// of like tracks mirror each other. Rules in precedence: track name
// ("name_position"), instrument ("pan_position"), backing-vocal tiers, then
// the instrument's "pan_magnitude". Never throws.
double panFromStereoRules (const nlohmann::ordered_json& stereo,
                           const std::string& instrumentKey,
                           const std::string& lowerName,
                           int occurrence);

// A pan clamped to -1..1; anything that is not a finite number centres.
double clampPan (double pan);

// Track names are matched against rulebook fragments in lower case, byte by
// byte, as the rule engine does when it guesses an instrument from the name.
std::string lowerCaseTrackName (const std::string& name);
