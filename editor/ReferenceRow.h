#pragma once

#include "editor/Panel.h"
#include "editor/ProcessorActions.h"

namespace quenta
{
// The Pro view's reference row: "Match a song" records a song playing
// through the instance and, on the second press, has it analysed into a
// rulebook, which is applied as the session reference as soon as it is done.
// Keep saves it under a name of the user's; Dismiss drops the offer.
class ReferenceRow : public Panel
{
public:
    ReferenceRow (juce::Component& window, ProcessorActions& processor);
    ~ReferenceRow() override;

    void resized() override;
    void followProcessor() override;

    void onMatchPressed();
    void onKeepPressed();
    void onDismissPressed();

    // Asks for a name for the reference `json`; Save (1) or Cancel (0) then
    // reach onRefSaveDialogResult with the name as typed.
    void showRefSaveDialog (const juce::String& json);
    void onRefSaveDialogResult (int result, const juce::String& typedName, const juce::String& json);

    // The rulebook id a finished analysis is saved and applied as.
    static constexpr const char* sessionReferenceId = "__session_ref__";

    static constexpr int contentHeight = 28;

    juce::TextButton matchButton { "Match a song" };
    juce::TextButton keepButton;
    juce::TextButton dismissButton { "Dismiss" };
    juce::Label refStatusLabel { {}, "drop TAVELO on your master bus, play a song, press Match" };
    // The applied reference waiting for Keep or Dismiss; empty when none waits.
    juce::String pendingReference;
    // The naming dialog while it is open.
    juce::Component::SafePointer<juce::AlertWindow> saveDialog;

private:
    void viewChanged() override;
    void applyFinishedReference (const ProcessorActions::FinishedReference&);
    void setStatus (const juce::String& text);
    void showKeepAndDismiss (bool shown);

    ProcessorActions& processor;
};
} // namespace quenta
