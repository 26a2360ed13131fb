#include "editor/Panel.h"

namespace quenta
{
Panel::Panel (juce::Component& window)
{
    // Only the controls take the mouse; the panel's own area passes clicks on.
    setInterceptsMouseClicks (false, true);
    window.addAndMakeVisible (*this);
}

void Panel::showView (bool proViewShown)
{
    pro = proViewShown;
    viewChanged();
}

void Panel::place (juce::Rectangle<int> content)
{
    setBounds (bleed.addedTo (content));
}

juce::Rectangle<int> Panel::contentBounds() const
{
    const auto local = getLocalBounds();
    return { bleed.getLeft(), bleed.getTop(), juce::jmax (0, local.getWidth() - bleed.getLeftAndRight()),
             juce::jmax (0, local.getHeight() - bleed.getTopAndBottom()) };
}
} // namespace quenta
