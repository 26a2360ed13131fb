// The steps that follow the session around the track: the session file's
// engineer and genre, the broadcasting instance's macros, the tempo, and the
// corrections and rides that follow the song's energy.
#include "rules/TickSteps.h"

void readSessionFile (const TickInputs&, MixState&, TickTargets&)
{
    // The session file's genre, live flag and engineer are followed here.
}

void detectTempo (const TickInputs&, MixState&, TickTargets&)
{
    // Tempo detection from the onset history runs here.
}

void followBroadcast (const TickInputs&, MixState&, TickTargets&)
{
    // The session broadcast and its macros are followed here.
}

void autoCorrect (const TickInputs&, const RulebookSnapshot&, MixState&, TickTargets&)
{
    // Added top end is kept within the rulebook's limit here.
}

void energyRide (const TickInputs&, const RulebookSnapshot&, MixState&, TickTargets&)
{
    // Width and level ride with the song's energy here.
}
