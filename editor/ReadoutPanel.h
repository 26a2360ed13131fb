#pragma once

#include "editor/Panel.h"
#include "editor/TrackViewer.h"

#include <functional>

namespace quenta
{
// The Pro view's "DECIDED" readout: what the rule engine decided for the
// track shown (this one, or the one the track viewer shows), in a scrolling
// text with a copy button.
class ReadoutPanel : public Panel
{
public:
    ReadoutPanel (juce::Component& window, const TrackViewer& viewer);

    void paint (juce::Graphics&) override;
    void resized() override;
    void followProcessor() override;
    void showSnapshot (const UiSnapshot&) override;

    void onCopyPressed();

    // Sizes the text to its lines at the viewport's width, keeping the
    // scroll position where it can.
    void fitDecisionLog();

    // The card's frame, in the panel's coordinates.
    juce::Rectangle<int> readoutArea() const { return contentBounds(); }

    // Puts text on the system clipboard; false when there is none (no display).
    std::function<bool (const juce::String&)> writeClipboard;

    // Ticks the copy button says "Copied!" for: about a second and a half.
    static constexpr int copiedTicks = 45;

    juce::Label decisionLog;
    juce::Viewport logViewport;
    juce::String lastLogText;
    juce::TextButton copyButton { "copy" };
    int copyCountdown = 0;

private:
    void viewChanged() override;

    const TrackViewer& viewer;
};
} // namespace quenta
