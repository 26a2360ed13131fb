#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace quenta::bench
{
// Writes a session of `tracks` stems of `seconds` into `folder` (48 kHz,
// 24-bit WAV) and returns them: a synthetic band of kick, snare, hi-hat, bass,
// keys, lead and backing vocals and a guitar, each named so the plug-in
// recognises it ("Kick 1", "Snare 1", ... "Kick 2", ...), every copy a little
// quieter and later than the one before.
std::vector<juce::File> writeSessionStems (const juce::File& folder, int tracks, double seconds);
} // namespace quenta::bench
