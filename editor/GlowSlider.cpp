/*
 * Repaints the whole knob on each mouse enter and exit, after the slider's own handling.
 */
#include "editor/GlowSlider.h"

namespace quenta
{
void GlowSlider::mouseEnter (const juce::MouseEvent& event)
{
    juce::Slider::mouseEnter (event);
    repaint();
}

void GlowSlider::mouseExit (const juce::MouseEvent& event)
{
    juce::Slider::mouseExit (event);
    repaint();
}
} // namespace quenta
