#pragma once

namespace quenta::bench
{
struct StripRun
{
    int rounds = 9;
    double secondsPerRound = 1.0;
    int blockSize = 512;
    double sampleRate = 48000.0;
    bool peers = true;
};

// Times the every-stage strip with and without the pitch corrector, the
// typical strip and the peer LV2 chain on the calling thread, interleaved
// round by round, and prints their real-time factors and the share of the
// peer chain's CPU that the every-stage strip without pitch takes. False when the peer chain
// could not be set up (the strip figures are printed all the same).
bool printStripFigures (const StripRun& run);
} // namespace quenta::bench
