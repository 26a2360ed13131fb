/*
 * Draws the lock toggle from its `locked` flag: a padlock glyph at most three quarters as wide as
 * the button is tall, then the word Lock or Locked. It is amber when locked and grey otherwise,
 * and hovering brightens only the glyph.
 */
#include "editor/LockButton.h"

#include "editor/LockPill.h"
#include "editor/UiFont.h"

namespace quenta
{
void LockButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const float boxWidth = juce::jmax ((float) getWidth() - 4.0f, 0.0f);
    const float boxHeight = juce::jmax ((float) getHeight() - 4.0f, 0.0f);
    const float glyphWidth = juce::jmin (boxWidth, 0.74f * boxHeight);

    const juce::Colour colour (locked ? 0xffffd27a : 0xff8b9097);
    const auto glyphColour = highlighted ? colour.brighter (0.3f).withAlpha ((juce::uint8) 0xff) : colour;
    drawLockPill (g, 3.0f, 3.0f, juce::jmax (glyphWidth - 2.0f, 0.0f), juce::jmax (boxHeight - 2.0f, 0.0f),
                  locked, glyphColour);

    // The gap never exceeds what is left beside the glyph, so the label's width stays at or above
    // zero; for an 80×24 button the box is 76×20, the glyph 14.8 wide, and the label starts at x
    // 20, 58 wide.
    const float gap = juce::jmin (boxWidth - glyphWidth, 3.0f);
    const juce::Rectangle<int> labelBox (juce::roundToInt (glyphWidth + 2.0f + gap), 2,
                                         juce::roundToInt (boxWidth - glyphWidth - gap), juce::roundToInt (boxHeight));
    g.setColour (colour);
    g.setFont (uiFont (10.5f, locked));
    g.drawText (locked ? "Locked" : "Lock", labelBox, juce::Justification::centredLeft, true);
}
} // namespace quenta
