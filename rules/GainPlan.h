#pragma once

#include "rules/DecisionRecords.h"
#include "rules/GainRules.h"
#include "rules/TrackFeatures.h"

// The trim and fader offset that bring a track to the rulebook's target level
// without pushing its peaks past the rulebook's ceilings.
GainDecision planGainStaging (const TrackFeatures& features, const GainRules& rules);

// The level a track of instrument `key` is staged to: the `target` of the
// first `gain.instrument_targets` entry whose `sources` name the key, else
// `gain.target_rms_dbfs` (-18 dBFS where either says nothing). The plan, the
// volume correction and the window's readout all ask this one function, so
// they never disagree on which entry applies.
double targetRmsFor (const GainRules& rules, const std::string& key);
