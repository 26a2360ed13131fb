#pragma once

class QuentaAudioProcessor;

namespace quenta::test
{
// Switches every stage of the channel strip on with audible settings, the
// listening feeds and the reference capture included, as the heaviest case a
// track can present to the render thread. Message thread; the processor must
// be prepared.
void switchEveryStageOn (QuentaAudioProcessor& processor, double sampleRate, int maxBlockSize, bool panSweep);

// Turns the processor into the master bus with every stage of its chain
// acting: glue compressor, four EQ bands, console and tape, the high-band
// compressor, mono lows and the side lift, the loudness normaliser (in the
// latency) and the limiter.
void switchEveryMasterStageOn (QuentaAudioProcessor& processor);

// A typical instrument strip: a few EQ bands, compressor, de-esser, a reverb
// send and the limiter.
void switchTypicalStageSetOn (QuentaAudioProcessor& processor);
} // namespace quenta::test
