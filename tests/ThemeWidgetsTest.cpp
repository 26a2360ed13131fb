/*
 * Renders the theme's look-and-feel and widgets into transparent ARGB images and checks pixels. It
 * covers where the knob's arc, thumb and pointer fall, that tiny or arealess shapes draw nothing
 * outside their box, the contrast of menu text, the brightness of pressed buttons, and the lock
 * button's glyph and label. render draws into a cleared image; renderWithMargin shifts the origin
 * so that anything drawn at negative coordinates still lands on pixels, where onlyInside and blank
 * can find it by alpha. The colour tests mostly classify pixels by loose channel thresholds; only
 * the lock button's body is compared with exact colours.
 */
#include "editor/GroupPanel.h"
#include "editor/LockButton.h"
#include "editor/LockPill.h"
#include "editor/QuentaLookAndFeel.h"
#include "editor/ThemePalette.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

juce::Image render (int width, int height, const std::function<void (juce::Graphics&)>& draw)
{
    // The final true clears the image to transparent, so any non-zero alpha was put there by draw.
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

// Draws with the origin `margin` pixels into a transparent image, so shapes
// that stray to negative coordinates land on pixels too.
constexpr int margin = 8;

juce::Image renderWithMargin (int width, int height, const std::function<void (juce::Graphics&)>& draw)
{
    return render (width + 2 * margin, height + 2 * margin, [&] (juce::Graphics& g)
                   {
                       // With the origin 8 pixels in, a stroke reaching x = -3 lands on column 5
                       // instead of being clipped away.
                       g.setOrigin (margin, margin);
                       draw (g);
                   });
}

// A one-pixel outline round a tiny corner leaves an antialiasing fringe of a
// few levels of alpha just past its edge; anything stronger is a drawn shape.
constexpr juce::uint8 faintestDrawn = 8;

// True when nothing was drawn outside the box (0, 0, w, h) of a margin render.
bool onlyInside (const juce::Image& image, int w, int h)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // The component's box is w by h, starting at (margin, margin) in image pixels.
            const bool inside = x >= margin && x < margin + w && y >= margin && y < margin + h;
            // Alpha up to faintestDrawn is tolerated outside the box, so an antialiasing fringe
            // does not count as drawing.
            if (! inside && image.getPixelAt (x, y).getAlpha() > faintestDrawn)
                return false;
        }
    return true;
}

bool blank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

// Loose thresholds: amber marks the filled value arc, track marks the dark unfilled arc, and light
// marks the thumb and pointer.
bool isAmber (juce::Colour c) { return c.getAlpha() > 200 && c.getRed() > 150 && c.getGreen() > 80 && c.getBlue() < 110; }
bool isTrack (juce::Colour c) { return c.getAlpha() > 150 && c.getRed() < 80 && c.getBlue() < 90; }
bool isLight (juce::Colour c) { return c.getRed() > 150 && c.getGreen() > 150 && c.getBlue() > 150; }

juce::Colour pixelOnCircle (const juce::Image& image, float radius, float angle)
{
    // Angles run clockwise from twelve o'clock about (50, 50): sin gives the x offset and minus
    // cos the y offset, since image y grows downwards. So angle 0 is straight up and pi/2 is to
    // the right.
    return image.getPixelAt (juce::roundToInt (50.0f + radius * std::sin (angle)),
                             juce::roundToInt (50.0f - radius * std::cos (angle)));
}
} // namespace

TEST (ThemeWidgets, KnobShowsItsValueOnTheArcThumbAndPointer)
{
    quenta::QuentaLookAndFeel lookAndFeel;
    juce::Slider slider;
    // The sweep is 1.6π with its middle at 2π, the top. The probe angles 1.6π and 2.4π lie at
    // positions 0.25 and 0.75 of the range.
    const float start = 1.2f * pi, end = 2.8f * pi;
    // A 100-pixel box: radius 45, track 5.85 thick, arc radius 40.905 about (50, 50).
    const float arcRadius = 45.0f - 0.7f * 0.13f * 45.0f;

    struct Case { float position; bool amberBeforeMiddle; bool amberAfterMiddle; };
    // At position 0 neither probe is filled; at 0.5 the arc ends at the top, so only the 1.6π
    // probe before it is amber; at 1 both are.
    const Case cases[] { { 0.0f, false, false }, { 0.5f, true, false }, { 1.0f, true, true } };
    for (const auto& c : cases)
    {
        const auto image = render (100, 100, [&] (juce::Graphics& g)
                                   { lookAndFeel.drawRotarySlider (g, 0, 0, 100, 100, c.position, start, end, slider); });
        // For example, position 0.5 gives 1.2π + 0.5 × 1.6π = 2π, straight up.
        const float angle = start + c.position * (end - start);

        const auto before = pixelOnCircle (image, arcRadius, 1.6f * pi);
        const auto after = pixelOnCircle (image, arcRadius, 2.4f * pi);
        EXPECT_EQ (isAmber (before), c.amberBeforeMiddle) << c.position << " " << before.toString();
        // An unfilled probe must show the track, so a missing arc cannot pass as an unfilled one.
        EXPECT_TRUE (c.amberBeforeMiddle || isTrack (before)) << c.position << " " << before.toString();
        EXPECT_EQ (isAmber (after), c.amberAfterMiddle) << c.position << " " << after.toString();
        EXPECT_TRUE (c.amberAfterMiddle || isTrack (after)) << c.position << " " << after.toString();

        const auto thumb = pixelOnCircle (image, arcRadius, angle);
        EXPECT_TRUE (thumb.getRed() > 220 && thumb.getGreen() > 220 && thumb.getBlue() > 200) << c.position << " " << thumb.toString();
        // The pointer must be light at 0.55 of the arc radius along the value's angle and not at
        // the opposite angle, so it is one-sided rather than a line through the centre.
        EXPECT_TRUE (isLight (pixelOnCircle (image, 0.55f * arcRadius, angle))) << "pointer at " << c.position;
        EXPECT_FALSE (isLight (pixelOnCircle (image, 0.55f * arcRadius, angle + pi))) << "pointer mirrored at " << c.position;
    }
}

TEST (ThemeWidgets, KnobTooSmallForAnArcDrawsNothing)
{
    quenta::QuentaLookAndFeel lookAndFeel;
    juce::Slider slider;
    // The sizes run down through zero to a negative size, each at the start, middle and end of the
    // range.
    for (const auto size : { 10, 6, 0, -4 })
        for (const float position : { 0.0f, 0.5f, 1.0f })
            EXPECT_TRUE (blank (renderWithMargin (24, 24, [&] (juce::Graphics& g)
                                        { lookAndFeel.drawRotarySlider (g, 0, 0, size, size, position, 1.2f * pi, 2.8f * pi, slider); })))
                << size << " at " << position;
}

TEST (ThemeWidgets, TinyButtonsAndComboBoxesDrawNothingOutsideThemselves)
{
    quenta::QuentaLookAndFeel lookAndFeel;
    // Each pair shrinks one side to 0, 1 or a few pixels while the other stays ordinary.
    const std::pair<int, int> sizes[] { { 0, 20 }, { 1, 20 }, { 3, 20 }, { 20, 1 }, { 20, 0 }, { 8, 20 }, { 15, 24 } };
    for (const auto& [w, h] : sizes)
    {
        juce::TextButton button;
        button.setSize (w, h);
        juce::ComboBox box;
        box.setSize (w, h);
        for (const bool down : { false, true })
            EXPECT_TRUE (onlyInside (renderWithMargin (32, 32, [&] (juce::Graphics& g)
                                             { lookAndFeel.drawButtonBackground (g, button, quenta::theme::control, true, down); }),
                                     w, h))
                << "button " << w << "x" << h;
        // The w = w, h = h copies are needed because lambdas cannot capture structured bindings
        // before C++20; the button's lambda above uses neither.
        EXPECT_TRUE (onlyInside (renderWithMargin (32, 32, [&, w = w, h = h] (juce::Graphics& g)
                                         { lookAndFeel.drawComboBox (g, w, h, false, 0, 0, 0, 0, box); }),
                                 w, h))
            << "combo box " << w << "x" << h;
    }
}

TEST (ThemeWidgets, MenuItemsStandOutFromTheMenu)
{
    quenta::QuentaLookAndFeel lookAndFeel;
    quenta::applyThemeColours (lookAndFeel);
    const auto image = render (120, 24, [&] (juce::Graphics& g)
                               {
                                   lookAndFeel.drawPopupMenuBackground (g, 120, 24);
                                   // The flags mean: not a separator, active, not highlighted, not
                                   // ticked, and no submenu.
                                   lookAndFeel.drawPopupMenuItem (g, { 0, 0, 120, 24 }, false, true, false, false, false,
                                                                  "Kick", {}, nullptr, nullptr);
                               });

    // The contrast ratio of relative luminances that readable text keeps to
    // its ground: 7 or more reads clearly at a menu's small size.
    auto luminance = [] (juce::Colour c)
    {
        auto linear = [] (juce::uint8 v)
        {
            const double s = v / 255.0;
            // This is the sRGB linearisation for relative luminance; the ratio below is (lighter +
            // 0.05) / (darker + 0.05), so white on black gives 1.05 / 0.05 = 21.
            return s <= 0.03928 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
    };
    // The ground is sampled at column 110, and the scan below stops at column 99, so the ground is
    // never measured against itself.
    const double ground = luminance (image.getPixelAt (110, 12));
    // A ratio of 1 is a colour against itself, the least any pixel can score.
    double strongest = 1.0;
    // Inside the menu's one-pixel frame.
    for (int y = 1; y < image.getHeight() - 1; ++y)
        for (int x = 1; x < 100; ++x)
        {
            const double l = luminance (image.getPixelAt (x, y));
            strongest = juce::jmax (strongest, (juce::jmax (l, ground) + 0.05) / (juce::jmin (l, ground) + 0.05));
        }
    EXPECT_GE (strongest, 7.0);
}

TEST (ThemeWidgets, PressedButtonBrightensWhetherOrNotTheMouseIsOver)
{
    quenta::QuentaLookAndFeel lookAndFeel;
    juce::TextButton button;
    button.setSize (60, 24);
    auto draw = [&] (bool highlighted, bool down)
    {
        return render (60, 24, [&] (juce::Graphics& g)
                       { lookAndFeel.drawButtonBackground (g, button, quenta::theme::control, highlighted, down); })
            .getPixelAt (30, 12);
    };
    // Pressing decides the colour on its own: the mouse being over a pressed button changes
    // nothing.
    EXPECT_EQ (draw (false, true), draw (true, true));
    EXPECT_GT (draw (false, true).getBrightness(), draw (true, false).getBrightness());
    // Together with the line above, this orders the three states: pressed, then hovered, then
    // idle.
    EXPECT_GT (draw (true, false).getBrightness(), draw (false, false).getBrightness());
}

TEST (ThemeWidgets, LockButtonDrawsItsStateInGlyphShapeColourAndLabel)
{
    // The highlighted bodies are the plain ones brightened by 0.3, so the test pins exact colours,
    // not just their order.
    struct Case { bool locked, highlighted; juce::Colour body; };
    const Case cases[] {
        { false, false, juce::Colour (0xff8b9097) },
        { true, false, juce::Colour (0xffffd27a) },
        { false, true, juce::Colour (0xff8b9097).brighter (0.3f) },
        { true, true, juce::Colour (0xffffd27a).brighter (0.3f) },
    };
    // The rightmost column the label reaches, per state.
    std::map<bool, int> labelEnd;
    for (const auto& c : cases)
    {
        quenta::LockButton button;
        button.setSize (66, 26);
        button.locked = c.locked;
        const auto image = render (66, 26, [&] (juce::Graphics& g) { button.paintButton (g, c.highlighted, false); });
        // Inside the padlock's body, clear of the keyhole.
        EXPECT_EQ (image.getPixelAt (5, 20), c.body) << c.locked << c.highlighted;
        // The shackle's right leg, just above the body: a closed shackle
        // reaches down into the body, an open one stops short of it.
        const int leg = image.getPixelAt (14, 11).getAlpha();
        // A leg pixel above 128 alpha counts as drawn and one below 16 as empty; values in between
        // fail either way.
        if (c.locked)
            EXPECT_GT (leg, 128) << "closed shackle, highlighted " << c.highlighted;
        else
            EXPECT_LT (leg, 16) << "open shackle, highlighted " << c.highlighted;

        // Columns are scanned left to right, so the last x written is the rightmost one with alpha
        // above 64. The highlighted case of each state overwrites the plain one.
        for (int x = 20; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getAlpha() > 64)
                    labelEnd[c.locked] = x;
    }
    // "Locked" in bold runs well past "Lock".
    EXPECT_GT (labelEnd[true], labelEnd[false] + 8) << labelEnd[true] << " vs " << labelEnd[false];

    quenta::LockButton narrow;
    narrow.setSize (10, 30);
    // The box given is 9 wide, one less than the button, so column 9 and everything to the right
    // of it must stay at most faint.
    EXPECT_TRUE (onlyInside (renderWithMargin (32, 32, [&] (juce::Graphics& g) { narrow.paintButton (g, false, false); }), 9, 30))
        << "a narrow button's glyph takes the whole width and its label none";
}

TEST (ThemeWidgets, ShapesWithoutAreaDrawNothing)
{
    // Zero and negative widths and heights are both covered.
    for (const auto& [w, h] : { std::pair { 0, 30 }, { 40, 0 }, { -10, 30 }, { 40, -5 } })
    {
        EXPECT_TRUE (blank (renderWithMargin (48, 48, [w = w, h = h] (juce::Graphics& g)
                                    { quenta::drawGroupPanel (g, { 0, 0, w, h }, quenta::theme::accent, "LEVEL"); })))
            << "group panel " << w << "x" << h;
        EXPECT_TRUE (blank (renderWithMargin (48, 48, [w = w, h = h] (juce::Graphics& g)
                                    { quenta::drawLockPill (g, 0.0f, 0.0f, (float) w, (float) h, true, juce::Colours::white); })))
            << "lock pill " << w << "x" << h;
    }

    // Too low for the accent strip: the strip is left out rather than drawn upwards.
    const auto low = render (40, 10, [] (juce::Graphics& g) { quenta::drawGroupPanel (g, { 0, 0, 40, 10 }, quenta::theme::teal, nullptr); });
    // A teal strip would carry a strong green channel; green below 0x80 at (3, 5) shows none was
    // drawn there.
    EXPECT_LT (low.getPixelAt (3, 5).getGreen(), 0x80) << low.getPixelAt (3, 5).toString();
}
