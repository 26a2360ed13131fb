#pragma once

#include <juce_core/juce_core.h>

namespace quenta
{
// The window's version line: version, edition and the build's time of day.
juce::String versionLineText();
} // namespace quenta
