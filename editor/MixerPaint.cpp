// The room's painted layer: over the OpenGL image, or on its own while the
// shader is not there.
#include "editor/LockPill.h"
#include "editor/MixerView.h"
#include "editor/RoomRaster.h"
#include "editor/ThemePalette.h"
#include "editor/UiFont.h"

#include <algorithm>
#include <cstring>

namespace quenta
{
namespace
{
// True only for a non-empty list whose every sphere is locked; an empty room shows the pill as
// unlocked.
bool allLocked (const std::vector<MixerOrb>& orbs)
{
    return ! orbs.empty() && std::all_of (orbs.begin(), orbs.end(), [] (const MixerOrb& orb) { return orb.locked; });
}

// The framework's software renderer at one pixel per point: the room can
// then compose its frame itself and hand it over whole.
bool drawsSoftwarePixels (juce::Graphics& g)
{
    // The frame is drawn at (0, 0) unscaled, so this path is taken only when one point of the view
    // is one physical pixel of the software renderer.
    auto& context = g.getInternalContext();
    return dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&context) != nullptr
           && context.getPhysicalPixelScaleFactor() == 1.0f;
}

// Darkens from the top to `height`, with one extra stop at 60% of the way; `fillAll` covers the
// whole clip region of `g`.
void fillBackdropGradient (juce::Graphics& g, float height)
{
    juce::ColourGradient backdrop (juce::Colour (0xff0a0f1a), 0.0f, 0.0f, juce::Colour (0xff04060b), 0.0f, height, false);
    backdrop.addColour (0.6, juce::Colour (0xff070b14));
    g.setGradientFill (backdrop);
    g.fillAll();
}
} // namespace

// `shaderReady` is read once, so one paint never mixes the two drawings; the lock is held to the
// end, so `timerCallback` cannot swap `orbs` while they are drawn.
void MixerView::paint (juce::Graphics& g)
{
    const bool softwareOnly = ! shaderReady.load();
    const std::lock_guard<std::mutex> lock (orbLock);

    // On the software renderer the whole room is composed in a frame of its
    // own: the still parts copied from a cache, the halos and spheres drawn
    // straight into its pixels.
    if (softwareOnly && drawsSoftwarePixels (g))
    {
        // Only the changing parts are drawn each paint; the still parts come from the cache that
        // `composeFrame` keeps per size.
        composeFrame();
        g.drawImageAt (frame, 0, 0);
        return;
    }

    // With the shader ready no backdrop is filled here: the OpenGL image shows through the grid
    // and labels.
    if (softwareOnly)
        fillBackdropGradient (g, (float) getHeight());
    paintBackdrop (g, RoomStage ((float) getWidth(), (float) getHeight()));
    paintHeader (g);
    paintPill (g, allLocked (orbs));
    // `none` leaves the spheres to the shader, but names and the drag label are still painted;
    // `nullptr` is passed because only `raster` reads the pixels.
    paintOrbs (g, softwareOnly ? SphereDrawing::gradients : SphereDrawing::none, nullptr);
}

void MixerView::composeFrame()
{
    const int W = getWidth(), H = getHeight();
    // The first paint finds `backdrop` empty and builds it. A view of zero width or height gets a
    // 1-pixel image, which never matches its size, so it is rebuilt on every paint.
    if (backdrop.getWidth() != W || backdrop.getHeight() != H)
    {
        // The still parts, once per size.
        // Opaque pixels: the frame is handed over by copying, not blending.
        backdrop = juce::Image (juce::Image::RGB, std::max (W, 1), std::max (H, 1), false, juce::SoftwareImageType());
        juce::Graphics still (backdrop);
        fillBackdropGradient (still, (float) H);
        paintBackdrop (still, RoomStage ((float) W, (float) H));
        paintHeader (still);
        // Made the same size as the cache, so the row copy below moves equal widths and strides.
        frame = juce::Image (juce::Image::RGB, backdrop.getWidth(), backdrop.getHeight(), false, juce::SoftwareImageType());
    }

    {
        // Copied row by row because each row may be followed by padding; the bitmap views end with
        // this block, before `frame` gets a Graphics.
        const juce::Image::BitmapData from (backdrop, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData to (frame, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < to.height; ++y)
            std::memcpy (to.getLinePointer (y), from.getLinePointer (y), (size_t) to.width * (size_t) to.pixelStride);
    }

    // The pill and spheres change each tick, so they are drawn over the fresh copy rather than
    // cached.
    juce::Graphics g (frame);
    paintPill (g, allLocked (orbs));
    // The frame is passed as pixels so the raster routines write into it directly.
    paintOrbs (g, SphereDrawing::raster, &frame);
}

void MixerView::paintBackdrop (juce::Graphics& g, const RoomStage& stage) const
{
    const float sw = stage.width, sh = stage.height;

    // Depth grid.
    g.setColour (juce::Colour (0x14a8c4ff));
    // Six lines, k = 0..5, from the stage's top to its bottom; x runs from 30 to sw + 66, so 18
    // pixels past each side of a stage that starts at 48.
    for (int k = 0; k <= 5; ++k)
    {
        const float y = RoomStage::top + (float) k * sh / 5.0f;
        g.drawLine (30.0f, y, sw + 66.0f, y, 0.5f);
    }

    // The centre line, dashed.
    g.setColour (theme::withAlphaByte (theme::roomAccent, 0x24));
    // The stage's middle (where `xForPan (0.5)` falls) minus half the dash's 1.2-pixel width;
    // dashes are 4 pixels long every 8.
    const float centreX = RoomStage::left + sw / 2.0f - 0.6f;
    for (float y = RoomStage::top; y < RoomStage::top + sh; y += 8.0f)
        g.fillRect (centreX, y, 1.2f, 4.0f);

    const int W = getWidth();
    // The stage's bottom, where the send is 0: LEFT and RIGHT sit beside it and "up close" below
    // it, while "back" sits at 72, above the stage's top at 90.
    const int b = (int) (RoomStage::top + sh);
    g.setColour (theme::roomTextDim);
    g.setFont (uiFont (10.5f));
    const auto label = [&g] (const char* text, int x, int y, int width) {
        g.drawText (text, juce::Rectangle<int> (x, y, width, 14), juce::Justification::centredLeft, true);
    };
    label ("LEFT", 4, b - 6, 60);
    label ("RIGHT", W - 64, b - 6, 60);
    label ("back / more space", 4, 72, 220);
    label ("up close / dry", 4, b + 10, 200);
}

void MixerView::paintHeader (juce::Graphics& g) const
{
    const int W = getWidth();
    // At most 40 pixels, less in a shorter view; the last row of the header is its 1-pixel line.
    const int hh = std::min (getHeight(), 40);
    g.setColour (juce::Colour (0xf00a0e16));
    g.fillRect (0, 0, W, hh);
    g.setColour (juce::Colour (0x40e8a33d));
    g.fillRect (0, hh - 1, W, 1);
    g.setColour (theme::roomAccentBright);
    g.setFont (uiFont (14.0f, true));
    g.drawText ("THE ROOM", juce::Rectangle<int> (0, 0, W, hh), juce::Justification::centred, true);
}

void MixerView::paintPill (juce::Graphics& g, bool locked) const
{
    const int W = getWidth();
    // The pill spans W - 140 to W - 10 and y 7 to 33; the click area in `mouseDown` (W - 148 to W
    // - 2, y -1 to 41) encloses it with a margin.
    const float left = (float) W - 140.0f;
    g.setColour (locked ? juce::Colour (0x33e8a33d) : juce::Colour (0x14ffffff));
    g.fillRoundedRectangle (left, 7.0f, 130.0f, 26.0f, 6.0f);
    g.setColour (locked ? theme::roomAccent : juce::Colour (0x55e8a33d));
    // Inset half a pixel so the 1-pixel outline falls on whole pixels.
    g.drawRoundedRectangle (left + 0.5f, 7.5f, 129.0f, 25.0f, 6.0f, 1.0f);
    const auto ink = locked ? theme::roomAccentBright : theme::roomAccent;
    drawLockPill (g, (float) W - 135.0f, 11.0f, 16.0f, 18.0f, locked, ink);
    g.setColour (ink);
    g.setFont (uiFont (11.5f, true));
    g.drawText (locked ? "Mix locked" : "Tap to lock", juce::Rectangle<int> (W - 110, 7, 96, 26),
                juce::Justification::centredLeft, false);
}

void MixerView::paintOrbs (juce::Graphics& g, SphereDrawing spheres, juce::Image* pixels) const
{
    // With no spheres the hint text replaces them; the pill is still drawn by the caller.
    if (orbs.empty())
    {
        g.setColour (theme::roomTextDim);
        g.setFont (uiFont (13.0f));
        g.drawText ("Add TAVELO to your tracks to see them here.", getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    // Read once, so every sphere of this paint compares against the same drag.
    const int held = dragged.load();
    for (const auto& orb : orbs)
    {
        const auto c = orb.colour();
        const float x = orb.x, y = orb.y, r = orb.radius;
        const bool muted = orb.state == OrbState::muted;

        // The halo reaches 2.2 radii; the sphere is lit from up and left.
        const float haloAlpha = 0.4f * orb.glow, lightX = x - 0.35f * r, lightY = y - 0.35f * r;
        const float lightRadius = juce::Point<float> (lightX, lightY).getDistanceFrom ({ x + r, y + r });
        // A muted sphere's rim is fainter, and below it gets no halo in either drawing.
        const auto rim = theme::withAlphaByte (c.brighter (0.5f), muted ? 0x66 : 0xe6);
        if (spheres == SphereDrawing::raster)
        {
            // Spheres are blended in list order, so a later one covers an earlier one where they
            // overlap.
            juce::Image::BitmapData bitmap (*pixels, juce::Image::BitmapData::readWrite);
            if (! muted)
                roomRaster::blendHalo (bitmap, x, y, 2.2f * r, r - 0.5f, c, haloAlpha);
            roomRaster::fillShadedDisc (bitmap, x, y, r, lightX, lightY, lightRadius, c.brighter (0.7f), c.darker (0.4f));
            roomRaster::strokeRing (bitmap, x, y, r, 1.4f, rim);
        }
        else if (spheres == SphereDrawing::gradients)
        {
            if (! muted)
            {
                // Radial: full halo alpha at the centre, fading to transparent at 2.2 radii.
                g.setGradientFill (juce::ColourGradient (c.withAlpha (haloAlpha), x, y, juce::Colours::transparentBlack,
                                                         x + 2.2f * r, y, true));
                g.fillEllipse (x - 2.2f * r, y - 2.2f * r, 4.4f * r, 4.4f * r);
            }
            g.setGradientFill (juce::ColourGradient (c.brighter (0.7f), lightX, lightY, c.darker (0.4f), x + r, y + r, true));
            g.fillEllipse (x - r, y - r, 2.0f * r, 2.0f * r);
            g.setColour (rim);
            g.drawEllipse (x - r, y - r, 2.0f * r, 2.0f * r, 1.4f);
        }

        // Names are drawn in every mode, in a 140-pixel box centred under the sphere, 8 pixels
        // below its rim.
        g.setColour (muted ? theme::roomTextDim : theme::roomText);
        g.setFont (uiFont (11.0f, true));
        g.drawText (orb.displayName, juce::Rectangle<int> ((int) (x - 70.0f), (int) (y + r + 8.0f), 140, 14),
                    juce::Justification::centred, false);

        // Only the dragged sphere shows its pan and send, rounded to a whole percent, 22 pixels
        // above its top.
        if (orb.id == held)
        {
            g.setColour (theme::roomAccentBright);
            g.setFont (uiFont (11.0f));
            g.drawText (orb.panLabel + "   -   " + juce::String (juce::roundToInt (orb.verbPercent)) + "% space",
                        juce::Rectangle<int> ((int) (x - 95.0f), (int) (y - r - 22.0f), 190, 14),
                        juce::Justification::centred, true);
        }
    }
}
} // namespace quenta
