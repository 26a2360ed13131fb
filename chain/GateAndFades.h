#pragma once

#include "chain/CleanFades.h"
#include "chain/GentleGate.h"

#include <juce_dsp/juce_dsp.h>

// The gentle gate and the clean fades after it in one pass over the block,
// for blocks where both run (a floor above -90 dB): their glides step side by
// side, so their recursions overlap, and the block's peaks are taken once.
// The fades hear the gated signal, whose peak is exactly the gate's gain times
// the block's peak (a gain of 0 or more keeps the larger magnitude the
// larger), and each sample is multiplied by the gate's gain, then the fades',
// as the two stages would do one after the other.
void gateThenFade (GentleGate& gate, CleanFades& fades, const juce::dsp::AudioBlock<float>& block, float mapFloorDb) noexcept;
