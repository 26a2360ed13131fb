#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quenta::roomRaster
{
// The room's spheres drawn straight into the pixels of an ARGB
// (premultiplied) or RGB image: what the framework's radial gradients and
// ellipse strokes draw, at a fraction of their cost on the software
// renderer. Two dozen halos, discs and rims a frame are most of the room's
// painting.

// A halo: `colour` at `alpha` (0..1) at the centre, fading linearly to
// nothing `radius` away, blended over the image. Pixels whose centres lie
// within `hidden` of the centre are left alone: a solid disc goes there.
void blendHalo (juce::Image::BitmapData& image, float cx, float cy, float radius, float hidden, juce::Colour colour,
                float alpha);

// A solid, anti-aliased disc of `radius` whose colour runs from `highlight`
// at (`lightX`, `lightY`) to `shade` at `lightRadius` from there and beyond.
void fillShadedDisc (juce::Image::BitmapData& image, float cx, float cy, float radius, float lightX, float lightY,
                     float lightRadius, juce::Colour highlight, juce::Colour shade);

// An anti-aliased circle outline `thickness` wide, centred on `radius`, in
// `colour` with its own alpha.
void strokeRing (juce::Image::BitmapData& image, float cx, float cy, float radius, float thickness, juce::Colour colour);
} // namespace quenta::roomRaster
