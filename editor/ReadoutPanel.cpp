#include "editor/ReadoutPanel.h"

#include "editor/ControlStyle.h"
#include "editor/ThemePalette.h"

namespace quenta
{
ReadoutPanel::ReadoutPanel (juce::Component& window) : Panel (window)
{
    // The frame's outline straddles the card's edge.
    bleed = juce::BorderSize<int> (1);

    decisionLog.setJustificationType (juce::Justification::topLeft);
    decisionLog.setColour (juce::Label::textColourId, theme::text);
    logViewport.setViewedComponent (&decisionLog, false);
    logViewport.setScrollBarsShown (true, false);
    logViewport.setScrollBarThickness (8);
    addAndMakeVisible (logViewport);

    styleButton (copyButton, juce::Colour (0x00000000), theme::textDim);
    copyButton.onClick = [this] { onCopyPressed(); };
    addChildComponent (copyButton);
}

void ReadoutPanel::viewChanged()
{
    decisionLog.setVisible (proView());
    copyButton.setVisible (proView());
}

void ReadoutPanel::resized()
{
    if (! proView())
    {
        logViewport.setBounds ({});
        return;
    }

    const auto area = readoutArea();
    logViewport.setBounds (area.reduced (12, 10));
    fitDecisionLog();

    copyButton.setBounds (area.getRight() - 64, area.getY() + 6, 50, 16);
    if (copyButton.isVisible())
        copyButton.toFront (false);
}

void ReadoutPanel::paint (juce::Graphics& g)
{
    const auto area = readoutArea();
    if (! proView() || area.isEmpty())
        return;

    g.setColour (juce::Colour (0xf014171b));
    g.fillRoundedRectangle (area.toFloat(), 8.0f);
    g.setColour (theme::withAlphaByte (juce::Colours::white, 0x0d));
    g.drawRoundedRectangle (area.toFloat(), 8.0f, 1.0f);
}

void ReadoutPanel::onCopyPressed() {}
void ReadoutPanel::fitDecisionLog() {}
} // namespace quenta
