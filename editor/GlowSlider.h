#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quenta
{
// A rotary knob whose hover glow appears and goes the moment the mouse enters
// or leaves: the look-and-feel draws the glow, this repaints the whole knob.
class GlowSlider : public juce::Slider
{
public:
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
};
} // namespace quenta
