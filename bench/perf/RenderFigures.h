#pragma once

namespace quenta::bench
{
struct RenderRun
{
    int tracks = 32;
    double seconds = 30.0;
    int threads = 0; // 0: every core
};

// Renders a synthetic session of `tracks` stems plus the master with the
// offline renderer (a child process, so its memory is its own): several
// times with every thread, once with one thread, and once more at four times
// the length. Prints the real-time factors, whether the outputs are
// identical, and the peak memory of each length. False on a failed render or
// a mismatch.
bool printRenderFigures (const RenderRun& run);
} // namespace quenta::bench
