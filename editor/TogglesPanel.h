#pragma once

#include "editor/Panel.h"
#include "editor/ProcessorActions.h"

#include <array>
#include <memory>

namespace quenta
{
// The Pro view's switches on one card: the "use:" row of six and the "pro:"
// grid of nine below it.
class TogglesPanel : public Panel
{
public:
    TogglesPanel (juce::Component& window, ProcessorActions& processor);
    ~TogglesPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void showSnapshot (const UiSnapshot&) override;

    // The card behind the rows, in the panel's coordinates.
    juce::Rectangle<int> cardArea() const { return getLocalBounds().reduced (1); }

    // The "use:" row, the gap, the "pro:" caption and the grid's three rows.
    static constexpr int contentHeight = 24 + 12 + 15 + 3 * 23;

    juce::ToggleButton pitchToggle { "Pitch correct" };
    juce::ToggleButton pitchModeToggle { "Auto Tune" };
    juce::ToggleButton cleanVocalToggle { "Clean vocal" };
    juce::ToggleButton autoEqToggle { "EQ" };
    juce::ToggleButton autoCompToggle { "Comp" };
    juce::ToggleButton autoSatToggle { "Sat" };
    juce::ToggleButton autoPanToggle { "Pan" };
    juce::ToggleButton autoSendsToggle { "Sends" };
    juce::ToggleButton riderToggle { "Rider" };
    juce::ToggleButton advParallelToggle { "Vox body" };
    juce::ToggleButton advGlueToggle { "Group bus" };
    juce::ToggleButton autoRideOnToggle { "Ride" };
    juce::ToggleButton polarityFlipToggle { "Flip" };
    juce::Label proLabel { {}, "pro:" };
    juce::ToggleButton autoCorrectToggle { "Auto-fix" };
    juce::ToggleButton gentleGateToggle { "Gate" };
    juce::Label useLabel { {}, "use:" };

    struct Binding
    {
        juce::ToggleButton* toggle;
        const char* parameterId;
        const char* tooltip;
    };
    // Each toggle and its parameter, in the order they are added and bound.
    const std::array<Binding, 15> bindings;

    // Declared after the toggles they bind, so they go first.
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>, 15> attachments;

    // The slot of the attachment that binds `toggle`, which must be one of the bound toggles.
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>& attachmentOf (const juce::Button& toggle);

private:
    void viewChanged() override;

    ProcessorActions& processor;
};
} // namespace quenta
