#pragma once

#include "rules/MixState.h"
#include "rules/TickHost.h"
#include "rules/TickInputs.h"

// The rule engine of one instance: the half-second tick that turns what the
// render thread measured, the rulebook, the session hub and the user's moves
// into the chain's settings. It runs on the message thread only. Each tick
// takes its inputs as one value, runs the steps (TickSteps.h) in their fixed
// order over the mix state it keeps, and hands everything it decided to the
// host's one applier.
//
// The engine counts ticks, never time, so a test (or the offline renderer)
// drives it by calling `tick` and gets the same result every run.
class RuleEngine
{
public:
    // One tick, every step in its fixed order. A step that fails ends the
    // tick; what the steps before it decided is still applied.
    void tick (TickInputs inputs, TickHost& host) noexcept;

    // Starts the mix over outside a tick (a rulebook load, the window's
    // re-mix) and applies the reset at once. Inside a restore of saved state
    // the analysis and the lock are left as restored.
    void resetMixState (bool duringRestore, const TickInputs& inputs, TickHost& host);

    MixState state;

private:
    void runSteps (TickInputs& in, TickHost& host, TickTargets& out);
};
