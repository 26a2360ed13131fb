#pragma once

#include "editor/Panel.h"
#include "editor/ProcessorActions.h"

namespace quenta
{
// The Pro view's "DECIDED" readout: what the rule engine decided for the
// track, in a scrolling text with a copy button.
class ReadoutPanel : public Panel
{
public:
    explicit ReadoutPanel (juce::Component& window);

    void paint (juce::Graphics&) override;
    void resized() override;

    void onCopyPressed();
    void fitDecisionLog();

    // The card's frame, in the panel's coordinates.
    juce::Rectangle<int> readoutArea() const { return contentBounds(); }

    juce::Label decisionLog;
    juce::Viewport logViewport;
    juce::String lastLogText;
    juce::TextButton copyButton { "copy" };
    int copyCountdown = 0;

private:
    void viewChanged() override;
};
} // namespace quenta
