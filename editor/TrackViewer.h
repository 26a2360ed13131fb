#pragma once

#include "editor/Panel.h"
#include "editor/ProcessorActions.h"

namespace quenta
{
// The Viewing list of the session's tracks, whose controls the window can
// show, and the Role list of this track. The Pro view has both rows; the
// Easy view keeps the Viewing row, centred.
class TrackViewer : public Panel
{
public:
    TrackViewer (juce::Component& window, ProcessorActions& processor);

    void resized() override;

    void onViewingChanged();
    void onRoleChanged();

    static constexpr int proHeight = 24 + 4 + 22;
    static constexpr int easyHeight = 24;

    juce::ComboBox viewingBox;
    juce::Label viewingLabel { {}, "Viewing:" };
    juce::ComboBox roleBox;
    juce::Label roleLabel { {}, "Role:" };
    int viewingIndex = -1;
    juce::AudioProcessorValueTreeState* viewedState = nullptr;
    juce::uint64 instanceListHash = 0;

private:
    void viewChanged() override;

    ProcessorActions& processor;
};
} // namespace quenta
