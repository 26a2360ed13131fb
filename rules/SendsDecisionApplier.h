#pragma once

#include "chain/SendBus.h"
#include "rules/DecisionRecords.h"

// Moves a sends decision into the send bus. Message thread only.
//
// Each send that is on and above -100 dB gets its level as a linear gain, any
// other send 0; a level that is not a finite number (or
// too large for the render thread's float) counts as off. The two reverbs
// take the room size, damping and width of their character ("hall", "room",
// anything else plate), the duck amount is clamped to 0..1, and the bus runs
// while any send is on. The whole set is published at once.
void applySendsDecision (SendBus& sends, const SendsDecision& decision);
