#include "editor/ReferenceRow.h"

#include "editor/ControlStyle.h"
#include "editor/ThemePalette.h"

namespace quenta
{
ReferenceRow::ReferenceRow (juce::Component& window, ProcessorActions& owner)
    : Panel (window), keepButton (juce::String::fromUTF8 ("Keep ✦")), processor (owner)
{
    styleButton (matchButton, theme::panel, theme::accent);
    matchButton.onClick = [this] { onMatchPressed(); };
    styleLabel (refStatusLabel, theme::textDim, 11.5f);
    addChildComponent (matchButton);
    addChildComponent (refStatusLabel);

    styleButton (keepButton, theme::withAlphaByte (theme::accent, 0x40), theme::accent);
    keepButton.onClick = [this] { onKeepPressed(); };
    keepButton.setVisible (false);
    addChildComponent (keepButton);
    styleButton (dismissButton, theme::panel, theme::textDim);
    dismissButton.onClick = [this] { onDismissPressed(); };
    dismissButton.setVisible (false);
    addChildComponent (dismissButton);
}

void ReferenceRow::viewChanged()
{
    matchButton.setVisible (proView());
    refStatusLabel.setVisible (proView());

    // Keep and Dismiss show only while a reference waits, and never in the Easy view.
    if (! proView())
    {
        keepButton.setVisible (false);
        dismissButton.setVisible (false);
    }
}

void ReferenceRow::resized()
{
    auto row = contentBounds();
    matchButton.setBounds (row.removeFromLeft (130).reduced (0, 1));
    row.removeFromLeft (8);
    dismissButton.setBounds (row.removeFromRight (66).reduced (1, 1));
    keepButton.setBounds (row.removeFromRight (74).reduced (1, 1));
    refStatusLabel.setBounds (row.withTrimmedRight (6));
}

void ReferenceRow::onMatchPressed() {}
void ReferenceRow::onKeepPressed() {}
void ReferenceRow::onDismissPressed() {}
} // namespace quenta
