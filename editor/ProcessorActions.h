#pragma once

#include "processor/UiSnapshot.h"
#include "rules/UserOverrides.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

class QuentaAudioProcessor;

namespace quenta
{
// What the window asks of its processor beyond the status snapshot and the
// parameter tree. It is the only place the editor's panels reach the
// processor, so the processor's members can move without the panels
// noticing. Message thread only.
class ProcessorActions
{
public:
    explicit ProcessorActions (QuentaAudioProcessor& owner) : processor (owner) {}

    juce::AudioProcessorValueTreeState& parameters() const;

    // Bool parameters are on above 0.5; choice parameters hold their index.
    float rawParameter (const char* id) const;
    bool isOn (const char* id) const { return rawParameter (id) > 0.5f; }

    // Sets a parameter as a click does: its normalised value, the host told,
    // no change gesture. An unknown id changes nothing.
    void setNormalisedNotifyingHost (const char* id, float normalised) const;

    UiSnapshot makeSnapshot() const;

    // Starts the mix over (which also unlocks a locked mix).
    void resetMixState() const;

    // The user has taken a control in hand: the rule engine stops moving it.
    void claimOverride (UserOverride flag) const;

    // Whether the instrument of a track set to Auto is still unknown.
    bool instrumentUnknown() const;

    // The height the user last gave the window, and remembering a new one.
    int savedEditorHeight() const;
    void rememberEditorHeight (int height) const;

    // The version of an available update, or nothing; and where the update
    // notice leads, empty when the check found no address.
    std::optional<juce::String> availableUpdateVersion() const;
    juce::String updateAddress() const;

    // The engineer (rulebook id) the mix follows now.
    juce::String currentStyle() const;

    // Loads a rulebook; a failed load keeps the current engineer.
    void loadRulebook (const juce::String& styleId) const;

    // The user picked an engineer in this window: it wins over the session's.
    void pickEngineer (const juce::String& styleId) const;

    // The mix has locked itself once since it was last started over.
    bool autoLockDone() const;

private:
    QuentaAudioProcessor& processor;
};
} // namespace quenta
