/*
 * Fills a W x H card with a dark rounded body, then strokes the theme outline over it.
 */
#include "editor/RailFrame.h"

#include "editor/ThemePalette.h"

#include <algorithm>

namespace quenta
{
void drawRailFrame (juce::Graphics& g, float W, float H)
{
    g.setColour (juce::Colour (0xff1b1f24));
    g.fillRoundedRectangle (0.0f, 0.0f, W, H, 10.0f);
    g.setColour (theme::withAlphaByte (theme::outline, 0x80));
    // The outline is inset half a pixel to land on whole pixels, and clamped so it never gets a
    // negative size.
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (W - 1.0f, 0.0f), std::max (H - 1.0f, 0.0f), 10.0f, 1.0f);
}
} // namespace quenta
