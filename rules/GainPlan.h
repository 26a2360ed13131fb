#pragma once

#include "rules/DecisionRecords.h"
#include "rules/Rulebook.h"
#include "rules/TrackFeatures.h"

// The trim and fader offset that bring a track to the rulebook's target level
// without pushing its peaks past the rulebook's ceilings.
GainDecision planGainStaging (const TrackFeatures& features, const Rulebook& rulebook);

// The target of the first `gain.instrument_targets` entry whose `sources`
// name `key`, else `fallback`.
double instrumentTargetDb (const nlohmann::ordered_json& gain, const std::string& key, double fallback);
