#pragma once

#include "chain/RackEngine.h"
#include "rules/DecisionRecords.h"
#include "rules/TrackFeatures.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

// The equaliser rules of a rulebook, as the EQ decision and the saturation
// decision read them.

// The base bands the rulebook's `eq` section gives a track with these
// measurements: its high-pass, then (tonal instruments only) the cuts of the
// problem zones that hold too much energy, the air band, the instrument's
// fixed bells and the low-end shelf; a kick gets its high-pass and low end,
// other drums their high-pass only. Empty without an `eq` section.
std::vector<EqBand> rulebookEqBands (const TrackFeatures& features, const nlohmann::ordered_json& document);

// The energy of the band map between `loHz` and `hiHz`: each analysis band
// counts with the share of its width that lies inside.
double problemZoneEnergy (const std::map<std::string, double>& bands, double loHz, double hiHz);

// Appends the low shelf of `pultec_low_trick` (60 Hz, +2.5 dB by default).
void readLowEndEq (std::vector<EqBand>& bands, const nlohmann::ordered_json& pultec);

// The vocal bus chain of `bus_chains.vocals`: the bands of its channel EQs
// and whether a saturating plug-in sits in it.
VocalChainDecision readBusChains (const nlohmann::ordered_json& document);

// Hints for an equaliser hosted in the EQ slot: its high-pass frequency and,
// numbered from 1 to 8, each cut's and air band's frequency, gain and Q.
std::vector<RackParameterHint> eqParameterHints (const std::vector<EqBand>& bands);
