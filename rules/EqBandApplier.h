#pragma once

#include "chain/EqStage.h"
#include "rules/DecisionRecords.h"

#include <vector>

// Turns a list of EQ bands into the stage's filters. Message thread only.
//
// The list is first reduced to a signature (frequency to the nearest 5 Hz,
// gain and Q to the nearest 0.5); when it matches the stage's last one the
// stage keeps its filters, so small drifts of measured values never start a
// cross-fade. Otherwise the first eight "hpf", "cut", "air" and "pultec"
// bands become coefficient sets (other kinds take no place) and go to the
// render thread through the stage's hand-over; an empty list is handed over
// too and leaves the stage flat.
void applyEqBands (EqStage& stage, const std::vector<EqBand>& bands);
