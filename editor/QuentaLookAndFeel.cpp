/*
 * Paints the theme's buttons, combo boxes and rotary knobs with gradients and translucent
 * outlines, and fills a look-and-feel's colour table for everything the base class draws. Small
 * helpers supply the shared geometry: a box inset by half a pixel, an arc about a centre, a stroke
 * with rounded ends, and a point on a circle measured clockwise from twelve o'clock. Each drawing
 * method returns without painting when its box is too small, so no shape comes out mirrored or
 * running backwards.
 */
#include "editor/QuentaLookAndFeel.h"

#include "editor/ThemePalette.h"

#include <cmath>

namespace quenta
{
namespace
{
// The box just inside a component's edge, so a one-pixel outline lands on
// whole pixels. Never negative: the framework mirrors shapes of negative size.
juce::Rectangle<float> innerBox (int width, int height) noexcept
{
    // Example: a 40 x 20 component gives a 39 x 19 box at (0.5, 0.5), so a one-pixel outline
    // covers pixels 0 to 39 exactly; a zero width gives an empty box rather than a negative one.
    return { 0.5f, 0.5f, juce::jmax ((float) width - 1.0f, 0.0f), juce::jmax ((float) height - 1.0f, 0.0f) };
}

juce::Path centredArc (float cx, float cy, float radius, float fromAngle, float toAngle)
{
    juce::Path arc;
    // Angles are radians measured clockwise from twelve o'clock; each arc starts its own sub-path,
    // so it never joins a previous one.
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, fromAngle, toAngle, true);
    return arc;
}

juce::PathStrokeType roundStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

juce::Point<float> onCircle (float cx, float cy, float radius, float angle) noexcept
{
    // Sine for x and minus cosine for y put angle 0 straight up and turn clockwise, matching the
    // arc's convention, so a point lands on an arc's end. Example: angle pi/2 gives (cx + radius,
    // cy).
    return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
}
} // namespace

void QuentaLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                              bool highlighted, bool down)
{
    const auto r = innerBox (button.getWidth(), button.getHeight());
    if (r.isEmpty())
        return;

    const float height = (float) button.getHeight();
    const float width = (float) button.getWidth();
    // A pressed button wins over a hovered one: it is brightened by 0.12, while hover alone
    // brightens by only 0.06.
    const auto base = down ? backgroundColour.brighter (0.12f)
                    : highlighted ? backgroundColour.brighter (0.06f)
                                  : backgroundColour;

    // Vertical gradient from a lighter top edge to a darker bottom edge, which gives the button
    // its raised look.
    g.setGradientFill (juce::ColourGradient (base.brighter (0.18f), 0.5f, 0.5f,
                                             base.darker (0.14f), 0.5f, height - 0.5f, false));
    g.fillRoundedRectangle (r, 7.0f);

    // The sheen stops short of the corners; a button too narrow for it gets none
    // rather than a line running backwards past its left edge.
    if (width - 6.5f > 6.5f)
    {
        g.setColour (theme::withAlphaByte (juce::Colours::white, 0x24));
        g.drawLine (6.5f, 1.7f, width - 6.5f, 1.7f, 1.0f);
    }

    g.setColour (theme::withAlphaByte (theme::outline, 0xcc));
    g.drawRoundedRectangle (r, 7.0f, 1.0f);
}

void QuentaLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto r = innerBox (width, height);
    if (r.isEmpty())
        return;

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (theme::outline);
    g.drawRoundedRectangle (r, 6.0f, 1.0f);

    // The arrow sits 12 to 20 pixels from the right edge; a box too narrow to
    // hold it shows none.
    if (width >= 20)
    {
        const float w = (float) width, midY = (float) height / 2.0f;
        juce::Path arrow;
        // The triangle's 8-pixel base lies 2.5 pixels above the middle, and its tip is 3.5 pixels
        // below it at w - 16, so it points down. At width 20 it spans 0 to 8.
        arrow.addTriangle (w - 20.0f, midY - 2.5f, w - 12.0f, midY - 2.5f, w - 16.0f, midY + 3.5f);
        g.setColour (theme::accent);
        g.fillPath (arrow);
    }
}

void QuentaLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float startAngle, float endAngle, juce::Slider& slider)
{
    // The knob keeps a 5-pixel margin on every side. Example: 60 x 50 gives w 50, h 40, R 20, a
    // ring thickness t = max (2.6, 2.5) = 2.6 and an arc radius r = 20 - 1.82 = 18.18.
    const float w = juce::jmax ((float) width - 10.0f, 0.0f);
    const float h = juce::jmax ((float) height - 10.0f, 0.0f);
    const float R = juce::jmin (w, h) / 2.0f;
    const float cx = (float) x + 5.0f + w / 2.0f;
    const float cy = (float) y + 5.0f + h / 2.0f;
    const float t = juce::jmax (0.13f * R, 2.5f);
    const float r = R - 0.7f * t;

    // A box of 10 pixels or less leaves a negative arc radius: every part of
    // the knob would come out mirrored through its centre, so none is drawn.
    if (r <= 0.0f)
        return;

    const bool hover = slider.isMouseOverOrDragging();
    const auto centre = juce::Point<float> (cx, cy);

    // Two translucent discs, 2.05R and 1.7R across, form a halo that shows only while the mouse is
    // over the knob or dragging it.
    if (hover)
    {
        g.setColour (theme::withAlphaByte (theme::accent, 0x2e));
        g.fillEllipse (juce::Rectangle<float> (2.05f * R, 2.05f * R).withCentre (centre));
        g.setColour (theme::withAlphaByte (theme::accent, 0x1a));
        g.fillEllipse (juce::Rectangle<float> (1.7f * R, 1.7f * R).withCentre (centre));
    }

    // Body: a lit dome, brightest towards the upper left.
    const float d = 1.3f * r;
    const float bx = cx - d / 2.0f, by = cy - d / 2.0f;
    // The radial gradient has its centre towards the upper left and reaches the lower-right
    // corner, with a middle stop at 0.55. The dome is 1.3r across, so it sits inside the ring of
    // radius r.
    juce::ColourGradient body (juce::Colour (0xff464e58), bx + 0.3f * d, by + 0.22f * d,
                               juce::Colour (0xff15191e), bx + d, by + d, true);
    body.addColour (0.55, juce::Colour (0xff2a3038));
    g.setGradientFill (body);
    g.fillEllipse (bx, by, d, d);

    g.setColour (theme::withAlphaByte (juce::Colours::black, 0x6b));
    // A dark rim inset by 0.4 pixels, clamped so a tiny dome never gets a negative size.
    g.drawEllipse (bx + 0.4f, by + 0.4f, juce::jmax (d - 0.8f, 0.0f), juce::jmax (d - 0.8f, 0.0f), 1.1f);

    g.setColour (theme::withAlphaByte (juce::Colours::white, hover ? 0x29 : 0x1a));
    g.fillEllipse (juce::Rectangle<float> (0.52f * d, 0.34f * d).withCentre ({ bx + 0.36f * d, by + 0.26f * d }));

    g.setColour (theme::withAlphaByte (theme::outline, 0xe6));
    // The full-sweep track is drawn first, so the value arc painted next covers the part already
    // turned.
    g.strokePath (centredArc (cx, cy, r, startAngle, endAngle), roundStroke (t));

    // Example: start -2.4, end 2.4 and sliderPos 0.5 give a = 0, the top of the knob.
    const float a = startAngle + sliderPos * (endAngle - startAngle);

    // At the start position the value arc is empty; stroking its single point
    // with round ends would still leave a dot.
    if (a != startAngle)
    {
        const auto valueArc = centredArc (cx, cy, r, startAngle, a);
        g.setColour (theme::withAlphaByte (theme::accent, hover ? 0x57 : 0x33));
        // A wide, faint stroke of 2.2t is laid under the value arc as a glow, then the arc itself
        // goes on top at thickness t.
        g.strokePath (valueArc, roundStroke (2.2f * t));

        juce::ColourGradient value (theme::accentBright, cx, cy - r, theme::accent.darker (0.15f), cx, cy + r, false);
        value.addColour (0.5, theme::accent);
        g.setGradientFill (value);
        g.strokePath (valueArc, roundStroke (t));
    }

    // The thumb is always drawn, even at the start position: a translucent disc 2.5t across with a
    // white core 1.1t across.
    const auto thumb = onCircle (cx, cy, r, a);
    g.setColour (theme::withAlphaByte (theme::accent, 0x8c));
    g.fillEllipse (juce::Rectangle<float> (2.5f * t, 2.5f * t).withCentre (thumb));
    g.setColour (theme::withAlphaByte (juce::Colours::white, 0xf2));
    g.fillEllipse (juce::Rectangle<float> (1.1f * t, 1.1f * t).withCentre (thumb));

    g.setColour (theme::withAlphaByte (theme::textSoft, 0xeb));
    // The pointer runs from 0.3r to 0.76r along angle a and is at least 2 pixels wide. With t =
    // 2.6, 0.42t is about 1.09, so the width is 2.
    g.drawLine ({ onCircle (cx, cy, 0.3f * r, a), onCircle (cx, cy, 0.76f * r, a) }, juce::jmax (0.42f * t, 2.0f));
}

void applyThemeColours (juce::LookAndFeel& lookAndFeel)
{
    using namespace juce;
    // Each pair sets one colour id on the look-and-feel, and components with no colour of their
    // own find it there. The slider text box outline is fully transparent, so none shows.
    const std::pair<int, Colour> scheme[] {
        { ResizableWindow::backgroundColourId, theme::background },
        { ComboBox::backgroundColourId, theme::control },
        { ComboBox::textColourId, theme::text },
        { ComboBox::outlineColourId, theme::outline },
        { ComboBox::arrowColourId, theme::accent },
        { PopupMenu::backgroundColourId, theme::control },
        { PopupMenu::textColourId, theme::text },
        { PopupMenu::highlightedBackgroundColourId, theme::withAlphaByte (theme::accent, 0x47) },
        { PopupMenu::highlightedTextColourId, Colour (0xffffffff) },
        { ToggleButton::textColourId, theme::text },
        { ToggleButton::tickColourId, theme::accent },
        { ToggleButton::tickDisabledColourId, theme::outline },
        { TextButton::buttonColourId, theme::control },
        { TextButton::buttonOnColourId, theme::withAlphaByte (theme::accent, 0x4c) },
        { TextButton::textColourOffId, theme::text },
        { TextButton::textColourOnId, theme::accent },
        { Slider::textBoxTextColourId, theme::text },
        { Slider::textBoxOutlineColourId, Colour (0x00000000) },
        { Label::textColourId, theme::text },
    };
    for (const auto& [id, colour] : scheme)
        lookAndFeel.setColour (id, colour);
}
} // namespace quenta
