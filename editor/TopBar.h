#pragma once

#include "editor/LockButton.h"
#include "editor/Panel.h"
#include "editor/ProcessorActions.h"

#include <functional>

namespace quenta
{
// The strip across the top of the window: the title, the engineer list, the
// speak button, the lock with its status pill, the Mixer button and the
// EASY/PRO switch.
class TopBar : public Panel
{
public:
    TopBar (juce::Component& window, ProcessorActions& processor);

    void resized() override;
    void followProcessor() override;
    void showSnapshot (const UiSnapshot&) override;

    // Turns the mix lock over; a click is a whole change, so no gesture.
    void onLockPressed();

    void fillEngineerList();
    void onEngineerChanged();

    // What the window does for the buttons that act on the window itself.
    std::function<void (bool pro)> onViewChosen;
    std::function<void()> onMixerPressed;
    std::function<void()> onSpeakPressed;

    juce::Label titleLabel;
    juce::Label engineerLabel { {}, "Engineer" };
    juce::ComboBox engineerBox;
    // The rulebook id of each engineer item, index for index; read once.
    juce::StringArray engineerIds;
    juce::TextButton speakButton { "Speak to Juv" };
    juce::TextButton easyButton { "EASY" };
    juce::TextButton proButton { "PRO" };
    juce::TextButton mixerButton { "Mixer" };
    LockButton lockButton;
    juce::Label lockStatusLabel;

private:
    void viewChanged() override;

    ProcessorActions& processor;
};
} // namespace quenta
