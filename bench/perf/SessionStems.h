#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace quenta::bench
{
// Writes a synthetic band of `seconds` into `folder` (48 kHz, 24-bit WAV):
// kick, snare, hi-hat, bass, keys, lead and backing vocals and a guitar, each
// named so the plug-in recognises it, and returns `tracks` files for a
// session: links named "Kick 1", "Snare 1", ... "Kick 2", ... to those stems.
std::vector<juce::File> writeSessionStems (const juce::File& folder, int tracks, double seconds);
} // namespace quenta::bench
