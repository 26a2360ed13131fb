#include "editor/RoomRaster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

namespace quenta::roomRaster
{
namespace
{
// Pixels are handled a run at a time, each channel of each pixel one 16-bit
// lane of a flat loop, so the arithmetic vectorises.
constexpr int runPixels = 128;
constexpr int maxStride = 4;

// Where a format keeps its channels, in bytes from the pixel's start.
struct Layout
{
    int stride, r, g, b, a; // a < 0: no alpha channel (opaque pixels)
};

Layout layoutOf (const juce::Image::BitmapData& image)
{
    if (image.pixelFormat == juce::Image::ARGB)
        return { 4, juce::PixelARGB::indexR, juce::PixelARGB::indexG, juce::PixelARGB::indexB, juce::PixelARGB::indexA };
    jassert (image.pixelFormat == juce::Image::RGB);
    return { 3, juce::PixelRGB::indexR, juce::PixelRGB::indexG, juce::PixelRGB::indexB, -1 };
}

// A colour's channel values (0..255) at the byte positions of `layout`; an
// alpha channel is opaque, which the weights then scale.
std::array<float, maxStride> channelsOf (const Layout& layout, juce::Colour colour)
{
    std::array<float, maxStride> channels {};
    channels[(size_t) layout.r] = colour.getFloatRed() * 255.0f;
    channels[(size_t) layout.g] = colour.getFloatGreen() * 255.0f;
    channels[(size_t) layout.b] = colour.getFloatBlue() * 255.0f;
    if (layout.a >= 0)
        channels[(size_t) layout.a] = 255.0f;
    return channels;
}

// One run of channel values and weights (both 0..255), lane for lane with
// the run's bytes, blended over them: (value x weight + byte x (255 -
// weight)) / 255, rounded.
template <int pixelStride>
struct Run
{
    static constexpr int stride = pixelStride;
    static constexpr size_t lanes = (size_t) runPixels * (size_t) pixelStride;

    juce::uint16 values[lanes];
    juce::uint16 weights[lanes];

    void fillValues (const std::array<float, maxStride>& channels)
    {
        for (size_t j = 0; j < lanes; ++j)
            values[j] = (juce::uint16) (channels[j % (size_t) stride] + 0.5f);
    }

    // Gives each pixel's channels that pixel's weight (0..1).
    void spreadWeights (const float* pixelWeights, int count)
    {
        for (int i = 0; i < count; ++i)
            for (int k = 0; k < stride; ++k)
                weights[i * stride + k] = (juce::uint16) (255.0f * pixelWeights[i] + 0.5f);
    }

    void blendOnto (juce::uint8* bytes, int pixels) const
    {
        for (int j = 0; j < pixels * stride; ++j)
        {
            const auto x = (juce::uint16) (values[j] * weights[j] + bytes[j] * (255 - weights[j]) + 128);
            bytes[j] = (juce::uint8) ((x + (x >> 8)) >> 8);
        }
    }
};

// The columns of row `y` whose pixel centres lie within `radius` of the
// centre, clipped to the image; empty when none.
juce::Range<int> columnsWithin (const juce::Image::BitmapData& image, float cx, float cy, float radius, int y)
{
    const float dy = (float) y + 0.5f - cy;
    const float chord2 = radius * radius - dy * dy;
    if (chord2 <= 0.0f)
        return {};
    const float chord = std::sqrt (chord2);
    const int left = std::max (0, (int) std::ceil (cx - chord - 0.5f));
    const int right = std::min (image.width, (int) std::floor (cx + chord - 0.5f) + 1);
    return { left, std::max (left, right) };
}

// Calls `fill (start, y, count)` for the runs of pixels whose centres lie
// within `radius` of the centre but not within `hidden`.
template <typename Fill>
void forEachRun (const juce::Image::BitmapData& image, float cx, float cy, float radius, float hidden, Fill&& fill)
{
    const auto fillRuns = [&] (int y, juce::Range<int> columns) {
        for (int start = columns.getStart(); start < columns.getEnd(); start += runPixels)
            fill (start, y, std::min (runPixels, columns.getEnd() - start));
    };
    const int top = std::max (0, (int) std::floor (cy - radius)), bottom = std::min (image.height, (int) std::ceil (cy + radius) + 1);
    for (int y = top; y < bottom; ++y)
    {
        const auto columns = columnsWithin (image, cx, cy, radius, y);
        const auto under = hidden > 0.0f ? columnsWithin (image, cx, cy, hidden, y).getIntersectionWith (columns) : juce::Range<int>();
        if (under.isEmpty())
        {
            fillRuns (y, columns);
            continue;
        }
        fillRuns (y, { columns.getStart(), under.getStart() });
        fillRuns (y, { under.getEnd(), columns.getEnd() });
    }
}

// Runs a shape's drawing with the run type of the image's pixel layout.
template <typename Draw>
void withRun (juce::Image::BitmapData& image, Draw&& draw)
{
    const auto layout = layoutOf (image);
    if (layout.stride == 4)
    {
        Run<4> run;
        draw (run, layout);
    }
    else
    {
        Run<3> run;
        draw (run, layout);
    }
}
} // namespace

void blendHalo (juce::Image::BitmapData& image, float cx, float cy, float radius, float hidden, juce::Colour colour, float alpha)
{
    alpha = juce::jlimit (0.0f, 1.0f, alpha);
    if (! (radius > 0.0f) || alpha <= 0.0f)
        return;
    const float inverseRadius = 1.0f / radius;

    withRun (image, [&] (auto& run, const Layout& layout) {
        run.fillValues (channelsOf (layout, colour));
        forEachRun (image, cx, cy, radius, hidden, [&] (int start, int y, int count) {
            const float dy = (float) y + 0.5f - cy;
            float weights[runPixels];
            for (int i = 0; i < count; ++i)
            {
                const float dx = (float) (start + i) + 0.5f - cx;
                weights[i] = alpha * std::max (0.0f, 1.0f - std::sqrt (dx * dx + dy * dy) * inverseRadius);
            }
            run.spreadWeights (weights, count);
            run.blendOnto (image.getPixelPointer (start, y), count);
        });
    });
}

void fillShadedDisc (juce::Image::BitmapData& image, float cx, float cy, float radius, float lightX, float lightY,
                     float lightRadius, juce::Colour highlight, juce::Colour shade)
{
    if (! (radius > 0.0f) || ! (lightRadius > 0.0f))
        return;
    const float inverseLight = 1.0f / lightRadius;
    // A rim pixel is covered by the share of it inside the disc.
    const float outer = radius + 0.5f;

    withRun (image, [&] (auto& run, const Layout& layout) {
        constexpr int stride = std::decay_t<decltype (run)>::stride;
        const auto from = channelsOf (layout, highlight), to = channelsOf (layout, shade);
        forEachRun (image, cx, cy, outer, 0.0f, [&] (int start, int y, int count) {
            const float dy = (float) y + 0.5f - cy, ly = (float) y + 0.5f - lightY;
            float coverage[runPixels], shading[runPixels];
            for (int i = 0; i < count; ++i)
            {
                const float dx = (float) (start + i) + 0.5f - cx, lx = (float) (start + i) + 0.5f - lightX;
                coverage[i] = std::clamp (outer - std::sqrt (dx * dx + dy * dy), 0.0f, 1.0f);
                shading[i] = std::min (1.0f, std::sqrt (lx * lx + ly * ly) * inverseLight);
            }
            run.spreadWeights (coverage, count);
            for (int i = 0; i < count; ++i)
                for (int k = 0; k < stride; ++k)
                    run.values[i * stride + k] = (juce::uint16) (from[(size_t) k] + (to[(size_t) k] - from[(size_t) k]) * shading[i] + 0.5f);
            run.blendOnto (image.getPixelPointer (start, y), count);
        });
    });
}

void strokeRing (juce::Image::BitmapData& image, float cx, float cy, float radius, float thickness, juce::Colour colour)
{
    const float halfWidth = 0.5f * thickness, alpha = colour.getFloatAlpha();
    if (! (radius > 0.0f) || ! (thickness > 0.0f) || alpha <= 0.0f)
        return;

    withRun (image, [&] (auto& run, const Layout& layout) {
        run.fillValues (channelsOf (layout, colour));
        forEachRun (image, cx, cy, radius + halfWidth + 0.5f, radius - halfWidth - 0.5f, [&] (int start, int y, int count) {
            const float dy = (float) y + 0.5f - cy;
            float weights[runPixels];
            for (int i = 0; i < count; ++i)
            {
                const float dx = (float) (start + i) + 0.5f - cx;
                const float fromCentreLine = std::abs (std::sqrt (dx * dx + dy * dy) - radius);
                weights[i] = alpha * std::clamp (halfWidth + 0.5f - fromCentreLine, 0.0f, 1.0f);
            }
            run.spreadWeights (weights, count);
            run.blendOnto (image.getPixelPointer (start, y), count);
        });
    });
}
} // namespace quenta::roomRaster
