#pragma once

#include "chain/CompressorStage.h"
#include "rules/DecisionRecords.h"

// Copies a compressor decision into a stage's settings. Message thread only.
//
// The values are clamped to what the stage accepts (ratio at least 1, attack at
// least 0.01 ms, release at least 1 ms, mix 0..1); the make-up gain is 0.3 dB
// per dB of aimed-for gain reduction, scaled by the mix. While the switch is
// unchanged and every value stays within its tolerance of the stage's setting
// the stage is left alone, so its smoothing is not restarted every tick;
// otherwise the whole set is published. A decision whose values do not fit
// finite floats is ignored.
void applyCompressorDecision (CompressorStage& stage, const CompressorDecision& decision);
