#pragma once

#include "rules/DecisionRecords.h"
#include "rules/RulebookDefaults.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>

// The `sends` section of a rulebook, read once at load. A missing section, a
// key of another JSON type or an entry that is not an object counts as absent
// and leaves its default.
struct SendsRules
{
    // "send_map": the sends of each instrument whose entry is an object.
    std::map<std::string, SendsDecision> sendMap;

    // The one space the session shares unless per-instrument spaces are
    // wanted, and the wet trim of both reverbs.
    std::string sharedSpace = RulebookDefaults::sharedSpace;
    double wetTrimDb = RulebookDefaults::wetTrimDb;
    bool perInstrumentSpaces = RulebookDefaults::perInstrumentSpaces;
};

// An instrument's `send_map` entry: the first reverb character it names
// ("plate", "hall", "room", in that order) on the first reverb, the next on
// the second, its "slap" on the delay and its "duck".
SendsRules readSendsRules (const nlohmann::ordered_json& document);

// The sends of an instrument; everything off when it has no entry.
SendsDecision rulebookSends (const std::string& key, const SendsRules& rules);
