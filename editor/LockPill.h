#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quenta
{
// The padlock glyph of the lock button and the room view: closed when
// `locked`, otherwise with its shackle raised and open on the right. Draws
// nothing into a box without area.
void drawLockPill (juce::Graphics&, float x, float y, float w, float h, bool locked, juce::Colour colour);
} // namespace quenta
