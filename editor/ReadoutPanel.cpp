/*
 * Shows the Pro view's decision log: a label in a vertically scrolling viewport, a copy button
 * over its corner and a dark card behind both. On each tick, showSnapshot writes either the viewed
 * track's text or this track's, and fitDecisionLog sizes the label to the wrapped text while
 * keeping the scroll position in range. The copy button writes through a replaceable clipboard
 * function and shows "Copied!" until followProcessor has counted copiedTicks ticks down.
 */
#include "editor/ReadoutPanel.h"

#include "editor/ControlStyle.h"
#include "editor/ReadoutText.h"
#include "editor/ThemePalette.h"
#include "editor/Tooltips.h"

#include <cmath>

namespace quenta
{
namespace
{
bool writeSystemClipboard (const juce::String& text)
{
    // The framework's clipboard lives on the display's selections.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return false;
    juce::SystemClipboard::copyTextToClipboard (text);
    return true;
}
} // namespace

ReadoutPanel::ReadoutPanel (juce::Component& window, const TrackViewer& trackViewer)
    : Panel (window), writeClipboard (writeSystemClipboard), viewer (trackViewer)
{
    // The frame's outline straddles the card's edge.
    bleed = juce::BorderSize<int> (1);

    decisionLog.setJustificationType (juce::Justification::topLeft);
    decisionLog.setTooltip (tooltips::decisionLog);
    decisionLog.setColour (juce::Label::textColourId, theme::text);
    logViewport.setViewedComponent (&decisionLog, false);
    logViewport.setScrollBarsShown (true, false);
    logViewport.setScrollBarThickness (8);
    addAndMakeVisible (logViewport);

    styleButton (copyButton, juce::Colour (0x00000000), theme::textDim);
    copyButton.onClick = [this] { onCopyPressed(); };
    copyButton.setTooltip (tooltips::copyButton);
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
        // Empty bounds leave no scroll area or scrollbar behind in the Easy view.
        logViewport.setBounds ({});
        return;
    }

    const auto area = readoutArea();
    logViewport.setBounds (area.reduced (12, 10));
    fitDecisionLog();

    // The button is 50 x 16 and sits 14 pixels in from the card's right edge and 6 below its top;
    // it is raised above the viewport.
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

void ReadoutPanel::followProcessor()
{
    // The countdown drops only while it is positive, and the label is restored on the tick it
    // reaches zero.
    if (copyCountdown > 0 && --copyCountdown == 0)
    {
        setTextIfChanged (copyButton, "copy");
        copyButton.setColour (juce::TextButton::textColourOffId, theme::textDim);
    }
}

void ReadoutPanel::showSnapshot (const UiSnapshot& snapshot)
{
    const auto& viewed = viewer.viewedTrack();
    const auto text = viewed.has_value() ? readoutText::viewedTrack (*viewed) : readoutText::thisTrack (snapshot);

    // Measuring the text is the costly part: only a new text is measured.
    if (text == lastLogText)
        return;
    lastLogText = text;
    decisionLog.setText (text, juce::dontSendNotification);
    fitDecisionLog();
}

void ReadoutPanel::fitDecisionLog()
{
    // This width excludes the vertical scrollbar. It is zero before the viewport is laid out, and
    // then nothing is fitted.
    const int w = logViewport.getMaximumVisibleWidth();
    if (w <= 0)
        return;

    // The scroll position is read before the label is resized, so it can be restored afterwards.
    const int y = logViewport.getViewPositionY();

    juce::AttributedString lines;
    lines.append (decisionLog.getText(), decisionLog.getFont(), theme::text);
    lines.setJustification (juce::Justification::topLeft);
    juce::TextLayout layout;
    // The wrap width leaves out the label's 8-pixel left and right borders. Example: w 300 wraps
    // at 284, and any w below 27 wraps at 10.
    layout.createLayout (lines, (float) (w < 27 ? 10 : w - 16));

    decisionLog.setBorderSize ({ 10, 8, 10, 8 });
    const int visibleHeight = logViewport.getHeight();
    // The extra 20 covers the top and bottom borders of 10 each. The label is never shorter than
    // the viewport, so short text still fills the card.
    const int height = juce::jmax ((int) std::ceil (layout.getHeight()) + 20, visibleHeight);
    decisionLog.setBounds (0, 0, w, height);
    // The old scroll position is clamped to the new range. Example: height 500, visible 200 and
    // old y 400 scroll to 300.
    logViewport.setViewPosition (0, juce::jlimit (0, juce::jmax (0, height - visibleHeight), y));
}

void ReadoutPanel::onCopyPressed()
{
    // With no clipboard function, or a failed write, the button stays as it was.
    if (! writeClipboard || ! writeClipboard (decisionLog.getText()))
        return;
    setTextIfChanged (copyButton, "Copied!");
    copyButton.setColour (juce::TextButton::textColourOffId, theme::accent);
    copyCountdown = copiedTicks;
}
} // namespace quenta
