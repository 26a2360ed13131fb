#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quenta
{
// The titled panel behind a group of knobs or toggles: a tinted rounded
// card with an accent strip down its left edge. `title` may be null or empty.
// Draws nothing for an area without width or height.
void drawGroupPanel (juce::Graphics&, juce::Rectangle<int> area, juce::Colour accent, const char* title);
} // namespace quenta
