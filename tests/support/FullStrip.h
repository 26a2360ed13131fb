#pragma once

class QuentaAudioProcessor;

namespace quenta::test
{
// Switches every stage of the channel strip on with audible settings, the
// listening feeds and the reference capture included, as the heaviest case a
// track can present to the render thread. Message thread; the processor must
// be prepared.
void switchEveryStageOn (QuentaAudioProcessor& processor, double sampleRate, int maxBlockSize, bool panSweep);

// A typical instrument strip: a few EQ bands, compressor, de-esser, a reverb
// send and the limiter.
void switchTypicalStageSetOn (QuentaAudioProcessor& processor);
} // namespace quenta::test
