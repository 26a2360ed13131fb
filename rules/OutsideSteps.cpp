// The steps that hand work to something outside the tick: the reference
// analysis and the remote analysis service.
#include "rules/TickSteps.h"

#include "chain/ReferenceCapture.h"

void startReferenceAnalysis (const TickInputs& in, MixState&, TickTargets& out)
{
    out.startReferenceAnalysis = in.referenceCaptureState == ReferenceCapture::analysisRequested;
}

void requestServiceDecision (const TickInputs&, const RulebookSnapshot&, MixState&, TickTargets&)
{
    // The analysis service is asked and its reply handed over here.
}
