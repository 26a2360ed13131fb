// The channel equaliser: base bands from the rulebook, the macros, the
// clash carving and the auto-correction scale on top.
#include "rules/TickSteps.h"

void decideEq (const TickInputs&, const RulebookSnapshot&, MixState&, TickTargets&)
{
    // The equaliser is decided here on ticks with a fresh spectrum.
}
