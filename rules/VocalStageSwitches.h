#pragma once

#include "rules/ParameterSnapshot.h"

#include <string>

// Which of the vocal stages a track runs, and so which of their delays it
// carries: the vocal clean-up's denoiser and the built-in pitch corrector's
// shifter. Every channel-strip tick decides them by these rules, and an
// instance that has not ticked yet applies the same rules to what it already
// knows, so the latency it reports before its first block is the one its
// ticks keep.

// The clean-up runs on a voice with Clean Vocal on, and its denoiser's delay
// comes with it.
bool cleanVocalFor (const std::string& instrumentKey, const ParameterSnapshot& parameters);

// The corrector is switched on with Pitch; its shifter's delay is the
// track's only while no plug-in in the pitch slot corrects in its place.
struct PitchSwitch
{
    bool active = false;
    bool latencyIncluded = false;
};
PitchSwitch pitchSwitchFor (const ParameterSnapshot& parameters, bool pitchSlotReady);

// The delays a track's ticks will switch in, for the instrument it is known
// as before it listens: none on the master bus, whose ticks decide no vocal
// stage, nor on a track that gets the neutral chain, whose ticks switch the
// clean-up off and leave the corrector as it was (off, before any tick).
struct VocalDelays
{
    bool denoiser = false;
    bool shifter = false;
};
VocalDelays vocalDelaysBeforeListening (const std::string& knownInstrument, const ParameterSnapshot& parameters,
                                        bool pitchSlotReady);
