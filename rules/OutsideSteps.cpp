// The steps that hand work to something outside the tick: the reference
// analysis.
#include "rules/TickSteps.h"

#include "chain/ReferenceCapture.h"

void startReferenceAnalysis (const TickInputs& in, MixState&, TickTargets& out)
{
    out.startReferenceAnalysis = in.referenceCaptureState == ReferenceCapture::analysisRequested;
}
