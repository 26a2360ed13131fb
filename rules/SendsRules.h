#pragma once

#include "rules/DecisionRecords.h"

#include <nlohmann/json.hpp>

#include <string>

// The sends the rulebook's `sends.send_map` gives an instrument: the first
// reverb character it names ("plate", "hall", "room", in that order) on the
// first reverb, the next on the second, its "slap" on the delay and its
// "duck"; everything off when the entry is missing or not an object.
SendsDecision rulebookSends (const std::string& key, const nlohmann::ordered_json& document);
