// The steps that hand work to something outside the tick: the reference
// analysis and the remote analysis service.
#include "rules/TickSteps.h"

void startReferenceAnalysis (const TickInputs&, MixState&, TickTargets&)
{
    // A captured reference song is analysed into a rulebook here.
}

void requestServiceDecision (const TickInputs&, const RulebookSnapshot&, MixState&, TickTargets&)
{
    // The analysis service is asked and its reply handed over here.
}
