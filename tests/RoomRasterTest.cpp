// The room's own drawing of halos, spheres and rims against the framework's
// gradients and strokes, which it stands in for on the software renderer.
#include "editor/RoomRaster.h"

#include <gtest/gtest.h>

namespace
{
using Paint = std::function<void (juce::Graphics&, juce::Image&)>;

const juce::Colour ground (0xff0a0f1a);

// The same picture drawn both ways on the same ground.
struct Pair
{
    Pair (juce::Image::PixelFormat format, int w, int h)
        : framework (format, w, h, true, juce::SoftwareImageType()), own (format, w, h, true, juce::SoftwareImageType())
    {
        for (auto* image : { &framework, &own })
            image->clear (image->getBounds(), ground);
    }

    juce::Image framework, own;
};

int channelDifference (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()) });
}

// The largest difference over the pixels `counts` accepts.
int largestDifference (const Pair& p, const std::function<bool (float x, float y)>& counts)
{
    int largest = 0;
    for (int y = 0; y < p.own.getHeight(); ++y)
        for (int x = 0; x < p.own.getWidth(); ++x)
            if (counts ((float) x + 0.5f, (float) y + 0.5f))
                largest = std::max (largest, channelDifference (p.own.getPixelAt (x, y), p.framework.getPixelAt (x, y)));
    return largest;
}

float distance (float x, float y, float cx, float cy)
{
    return std::hypot (x - cx, y - cy);
}

struct Shape
{
    float cx, cy, r;
    juce::Colour colour;
    float glow;
};

// Inside the image, off its corner and off its left edge; fractional centres.
const Shape shapes[] {
    { 60.3f, 58.7f, 22.0f, juce::Colour (0xff5b8cff), 0.7f },
    { 3.5f, 4.25f, 30.0f, juce::Colour (0xffe8a33d), 0.24f },
    { -10.0f, 70.0f, 35.0f, juce::Colour (0xff46cfa0), 0.66f },
};
} // namespace

// Each shape is drawn in both pixel formats on a fresh pair of images, so what one case draws
// never affects another.
TEST (RoomRaster, AHaloMatchesTheFrameworksRadialGradient)
{
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const auto& s : shapes)
        {
            Pair p (format, 130, 120);
            // The halo reaches 2.2 disc radii. For the first shape, r = 22 gives R = 48.4, so the
            // glow fades from its full alpha at the centre to nothing 48.4 pixels out.
            const float R = 2.2f * s.r;
            {
                juce::Graphics g (p.framework);
                // The `true` makes the gradient radial, running from the centre to a point R away.
                // Filling the circle of radius R bounds it, so the framework draws nothing beyond
                // R.
                g.setGradientFill (juce::ColourGradient (s.colour.withAlpha (s.glow), s.cx, s.cy, juce::Colours::transparentBlack,
                                                         s.cx + R, s.cy, true));
                g.fillEllipse (s.cx - R, s.cy - R, 2.0f * R, 2.0f * R);
            }
            {
                // The write lock lives only inside these braces. It is released before getPixelAt
                // reads the image below.
                juce::Image::BitmapData bitmap (p.own, juce::Image::BitmapData::readWrite);
                // The room is given s.r - 0.5 as the extent of the middle it skips. The exact
                // check below stops at r - 1, half a pixel further in.
                quenta::roomRaster::blendHalo (bitmap, s.cx, s.cy, R, s.r - 0.5f, s.colour, s.glow);
            }
            // Away from the hidden middle: the framework samples at pixel corners,
            // the room at their centres, half a pixel of a slow slope.
            EXPECT_LE (largestDifference (p, [&] (float x, float y) { return distance (x, y, s.cx, s.cy) > s.r; }), 3)
                << s.cx << (format == juce::Image::RGB ? " RGB" : " ARGB");
            // The middle, where the disc goes, is left as it was.
            for (int y = 0; y < p.own.getHeight(); ++y)
                for (int x = 0; x < p.own.getWidth(); ++x)
                {
                    // Only pixel centres more than a pixel inside the disc must stay exactly the
                    // ground. The band from r - 1 to r falls under neither this check nor the one
                    // above.
                    if (distance ((float) x + 0.5f, (float) y + 0.5f, s.cx, s.cy) < s.r - 1.0f)
                    {
                        // ASSERT stops at the first changed pixel and reports its coordinates,
                        // rather than one failure per pixel.
                        ASSERT_EQ (p.own.getPixelAt (x, y), ground) << x << ", " << y;
                    }
                }
        }
}

TEST (RoomRaster, ADiscMatchesTheFrameworksShadedEllipseAndItsRim)
{
    for (const auto format : { juce::Image::RGB, juce::Image::ARGB })
        for (const auto& s : shapes)
        {
            Pair p (format, 130, 120);
            const auto c = s.colour;
            // The light point sits 0.35 radii up and to the left of the centre. For r = 22 at
            // (60.3, 58.7) it is (52.6, 51.0).
            const float lx = s.cx - 0.35f * s.r, ly = s.cy - 0.35f * s.r;
            // The shading ends at the disc's bottom-right bounding corner, the same second point
            // the framework gradient gets. For r = 22 this is hypot(29.7, 29.7), about 42.0.
            const float lightRadius = juce::Point<float> (lx, ly).getDistanceFrom ({ s.cx + s.r, s.cy + s.r });
            const auto rim = c.brighter (0.5f).withAlpha ((juce::uint8) 0xe6);
            {
                juce::Graphics g (p.framework);
                g.setGradientFill (juce::ColourGradient (c.brighter (0.7f), lx, ly, c.darker (0.4f), s.cx + s.r, s.cy + s.r, true));
                g.fillEllipse (s.cx - s.r, s.cy - s.r, 2.0f * s.r, 2.0f * s.r);
            }
            {
                juce::Image::BitmapData bitmap (p.own, juce::Image::BitmapData::readWrite);
                quenta::roomRaster::fillShadedDisc (bitmap, s.cx, s.cy, s.r, lx, ly, lightRadius, c.brighter (0.7f), c.darker (0.4f));
            }
            // Pixels within one pixel of the edge, on either side, fall in neither set, because
            // the two paths anti-alias the edge differently. Outside r + 1 the room must write
            // nothing at all.
            const auto inside = [&] (float x, float y) { return distance (x, y, s.cx, s.cy) < s.r - 1.0f; };
            const auto outside = [&] (float x, float y) { return distance (x, y, s.cx, s.cy) > s.r + 1.0f; };
            EXPECT_LE (largestDifference (p, inside), 4) << s.cx;
            EXPECT_EQ (largestDifference (p, outside), 0) << s.cx;

            // The rim: the two anti-alias its edges differently, by up to a
            // seventh of full scale on a pixel; nothing reaches further out.
            {
                // The rim goes on top of the shaded disc in both images, so the checks below
                // measure disc and rim together.
                juce::Graphics g (p.framework);
                g.setColour (rim);
                // The stroke is centred on the outline, so a width of 1.4 covers about 0.7 pixel
                // either side of radius r.
                g.drawEllipse (s.cx - s.r, s.cy - s.r, 2.0f * s.r, 2.0f * s.r, 1.4f);
            }
            {
                juce::Image::BitmapData bitmap (p.own, juce::Image::BitmapData::readWrite);
                quenta::roomRaster::strokeRing (bitmap, s.cx, s.cy, s.r, 1.4f, rim);
            }
            // Deeper than r - 2 the rim must not reach, so the disc's tolerance of 4 still holds
            // there.
            EXPECT_LE (largestDifference (p, [&] (float x, float y) { return distance (x, y, s.cx, s.cy) < s.r - 2.0f; }), 4) << s.cx;
            EXPECT_LE (largestDifference (p, [] (float, float) { return true; }), 40) << s.cx;
            // Beyond r + 2 both paths must leave the ground exactly: half the stroke plus its
            // anti-aliased edge stays inside that.
            EXPECT_EQ (largestDifference (p, [&] (float x, float y) { return distance (x, y, s.cx, s.cy) > s.r + 2.0f; }), 0);
        }
}

TEST (RoomRaster, NothingIsDrawnForShapesWithoutSizeOrOffTheImage)
{
    juce::Image image (juce::Image::RGB, 40, 30, true, juce::SoftwareImageType());
    image.clear (image.getBounds(), ground);
    {
        juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::readWrite);
        // Zero halo radius.
        quenta::roomRaster::blendHalo (bitmap, 20.0f, 15.0f, 0.0f, 0.0f, juce::Colours::white, 1.0f);
        // Zero glow.
        quenta::roomRaster::blendHalo (bitmap, 20.0f, 15.0f, 10.0f, 0.0f, juce::Colours::white, 0.0f);
        // Negative disc radius.
        quenta::roomRaster::fillShadedDisc (bitmap, 20.0f, 15.0f, -3.0f, 0.0f, 0.0f, 5.0f, juce::Colours::white, juce::Colours::white);
        // A fully transparent rim colour.
        quenta::roomRaster::strokeRing (bitmap, 20.0f, 15.0f, 8.0f, 1.4f, juce::Colours::transparentWhite);
        // The disc's bounds, -70 to -30 on both axes, lie wholly off the image.
        quenta::roomRaster::fillShadedDisc (bitmap, -50.0f, -50.0f, 20.0f, 0.0f, 0.0f, 5.0f, juce::Colours::white, juce::Colours::white);
        // The halo reaches from x = 60 to 140, past the 40-pixel width. Every one of these calls
        // must leave the whole image at the ground.
        quenta::roomRaster::blendHalo (bitmap, 100.0f, 15.0f, 40.0f, 0.0f, juce::Colours::white, 1.0f);
    }
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (image.getPixelAt (x, y), ground) << x << ", " << y;
}
