/*
 * Prepares every stage of one instance with the same spec.
 */
#include "chain/ChainStages.h"

// Calls prepare on all nineteen stages; only the pitch corrector also takes the source's channel
// count.
void ChainStages::prepare (const juce::dsp::ProcessSpec& spec, int sourceChannels)
{
    vocalCleanup.prepare (spec);
    pitchCorrector.prepare (spec, sourceChannels);
    eq.prepare (spec);
    suppressor.prepare (spec);
    mainCompressor.prepare (spec);
    saturation.prepare (spec);
    deEsser.prepare (spec);
    transientShaper.prepare (spec);
    vocalRider.prepare (spec);
    secondCompressor.prepare (spec);
    panSweep.prepare (spec);
    panLaw.prepare (spec);
    stereo.prepare (spec);
    kickDucker.prepare (spec);
    sends.prepare (spec);
    gate.prepare (spec);
    fades.prepare (spec);
    futz.prepare (spec);
    limiter.prepare (spec);
}
