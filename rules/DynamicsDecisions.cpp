// The channel's dynamics: compression, saturation and the de-esser.
#include "rules/TickSteps.h"

void decideDynamics (const TickInputs&, const RulebookSnapshot&, MixState&, TickTargets&)
{
    // Compression, saturation and de-esser are decided here.
}
