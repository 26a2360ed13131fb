#pragma once

#include <juce_core/juce_core.h>

namespace quenta
{
// A new anonymous installation id: a random version-4 UUID as 32 lower-case
// hex digits without dashes.
juce::String createInstallId();

// Reads the id from `install.json` in `folder`, or creates one and writes it
// there. A failed write still returns the new id for this run.
juce::String loadOrCreateInstallId (const juce::File& folder);
} // namespace quenta
