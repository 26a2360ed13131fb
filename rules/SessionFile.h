#pragma once

#include <juce_core/juce_core.h>

// The engineer named by `~/.quenta/session.json`, or empty when the file, the
// object or the key is missing.
juce::String readSessionEngineer();
