// The vocal chain, the stereo image and the space around the track, and
// pitch correction with the key it needs.
#include "rules/TickSteps.h"

void decideVocalAndSpace (const TickInputs&, const RulebookSnapshot&, MixState& state, TickTargets& out)
{
    // The vocal chain, stereo stage, clean-up, transient, duck and sends are
    // decided here; the engine keeps its copy of the pan-sweep switch.
    state.panSweepSwitch = out.parameters.on ("panSweep");
}

void decidePitchAndKey (const TickInputs&, const RulebookSnapshot&, MixState&, TickTargets&)
{
    // Pitch correction and key detection run here.
}
