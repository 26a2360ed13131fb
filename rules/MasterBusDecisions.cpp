// The master bus's own chain: glue compression, tone, saturation, the
// high-band compressor, width, loudness and the final limiter.
#include "rules/TickSteps.h"

void decideMasterBus (const TickInputs&, const RulebookSnapshot&, MixState&, TickTargets&)
{
    // The master-bus decisions run here.
}
