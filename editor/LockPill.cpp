/*
 * Builds the padlock from proportions of its box: a rounded body filling the lower 52%, a stroked
 * shackle arc with two legs above it, and a dark keyhole dot at the body's centre. The open state
 * differs only in the shackle's height and its right leg.
 */
#include "editor/LockPill.h"

#include "editor/ThemePalette.h"

namespace quenta
{
void drawLockPill (juce::Graphics& g, float x, float y, float w, float h, bool locked, juce::Colour colour)
{
    // Written as a negated test so NaN sizes also draw nothing.
    if (! (w > 0.0f && h > 0.0f))
        return;

    const float bodyHeight = 0.52f * h;
    const float bodyTop = y + h - bodyHeight;

    // The open shackle rides higher and its right leg stops short of the body.
    const float shackleLeft = x + 0.22f * w;
    const float shackleWidth = 0.56f * w;
    const float shackleTop = y + (locked ? 0.10f : 0.02f) * h;
    const float legTop = shackleTop + 0.45f * bodyHeight;
    // Closed, the right leg reaches the body; open, it stops half a body-height above it, so for h
    // = 20 the body is 10.4 tall and the open leg ends 5.2 pixels short.
    const float rightLegBottom = locked ? bodyTop : bodyTop - 0.5f * bodyHeight;

    juce::Path shackle;
    // The top half of an ellipse, from the left side over to the right, 0.95 of the body's height
    // tall, its ends near where the legs below begin.
    shackle.addArc (shackleLeft, shackleTop, shackleWidth, 0.95f * bodyHeight,
                    -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, true);
    shackle.startNewSubPath (shackleLeft, legTop);
    shackle.lineTo (shackleLeft, bodyTop);
    shackle.startNewSubPath (shackleLeft + shackleWidth, legTop);
    shackle.lineTo (shackleLeft + shackleWidth, rightLegBottom);

    g.setColour (colour);
    g.strokePath (shackle, { 1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });
    g.fillRoundedRectangle (x, bodyTop, w, bodyHeight, 2.2f);

    g.setColour (theme::withAlphaByte (juce::Colours::black, 0x8c));
    g.fillEllipse (x + w / 2.0f - 1.5f, bodyTop + bodyHeight / 2.0f - 1.0f, 3.0f, 3.0f);
}
} // namespace quenta
