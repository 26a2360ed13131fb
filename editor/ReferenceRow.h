#pragma once

#include "editor/Panel.h"
#include "editor/ProcessorActions.h"

namespace quenta
{
// The Pro view's reference row: "Match a song" captures a song playing
// through the instance and turns it into a rulebook; Keep saves that rulebook
// under a name, Dismiss drops it.
class ReferenceRow : public Panel
{
public:
    ReferenceRow (juce::Component& window, ProcessorActions& processor);

    void resized() override;

    void onMatchPressed();
    void onKeepPressed();
    void onDismissPressed();

    static constexpr int contentHeight = 28;

    juce::TextButton matchButton { "Match a song" };
    juce::TextButton keepButton;
    juce::TextButton dismissButton { "Dismiss" };
    juce::Label refStatusLabel { {}, "drop TAVELO on your master bus, play a song, press Match" };
    juce::String pendingReference;

private:
    void viewChanged() override;

    ProcessorActions& processor;
};
} // namespace quenta
