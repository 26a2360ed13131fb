/*
 * Decides the clean-up and the pitch corrector from the instrument key and the parameter snapshot;
 * the delay estimate made before listening reuses these same two rules, so its answer agrees with
 * what the ticks later switch in.
 */
#include "rules/VocalStageSwitches.h"

#include "chain/ParameterIds.h"
#include "rules/TickSteps.h"
#include "rules/TrackTables.h"

bool cleanVocalFor (const std::string& instrumentKey, const ParameterSnapshot& parameters)
{
    return quenta::isVocalKey (instrumentKey) && parameters.on (ParamId::cleanVocal);
}

PitchSwitch pitchSwitchFor (const ParameterSnapshot& parameters, bool pitchSlotReady)
{
    const bool active = parameters.on (ParamId::pitch);
    // Pitch on with a ready slot gives {true, false}: the corrector is switched on, but its delay
    // is not counted for the track.
    return { active, active && ! pitchSlotReady };
}

VocalDelays vocalDelaysBeforeListening (const std::string& knownInstrument, const ParameterSnapshot& parameters,
                                        bool pitchSlotReady)
{
    if (parameters.on (ParamId::mode) || getsNeutralChain (knownInstrument))
        return {};
    return { cleanVocalFor (knownInstrument, parameters), pitchSwitchFor (parameters, pitchSlotReady).latencyIncluded };
}
