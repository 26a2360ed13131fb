#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quenta
{
// The card the spectrum and the meter rail share, filling a W x H view: a
// rounded body with a half-transparent outline.
void drawRailFrame (juce::Graphics&, float W, float H);
} // namespace quenta
