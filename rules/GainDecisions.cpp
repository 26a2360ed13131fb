// The track's level: gain staging with its volume correction, gate and
// polarity checks, the rulebook's plug-in jobs, and the engine's own moves of
// the volume and ride knobs.
#include "rules/TickSteps.h"

void stageGain (const TickInputs&, const RulebookSnapshot&, MixState&, TickTargets&)
{
    // Gain staging, the volume correction, the gentle gate and polarity run here.
}

void applyPluginJobs (const TickInputs&, const RulebookSnapshot&, MixState&, TickTargets&)
{
    // The rulebook's plug-in jobs fill the rack here.
}

void autoVolumeAndRide (const TickInputs&, const RulebookSnapshot&, MixState&, TickTargets&)
{
    // The engine's own moves of the volume and ride knobs run here.
}
