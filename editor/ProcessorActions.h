#pragma once

#include "chain/RackEngine.h"
#include "processor/UiSnapshot.h"
#include "rules/UserOverrides.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <string>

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

    // The role the user gives this track (a role key), or empty to let the
    // rule engine decide.
    void setUserRole (const std::string& roleKey) const;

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

    // The reference capture (see ReferenceCapture for its states) and the
    // seconds recorded so far.
    int referenceCaptureState() const;
    double capturedSeconds() const;

    // Starts recording the song playing through the instance, forgetting any
    // earlier recording.
    void beginReferenceCapture() const;

    // Ends the recording and asks the rule engine to analyse it.
    void requestReferenceAnalysis() const;

    // A finished analysis, handed over once: the reference rulebook's text,
    // or a capture too short to analyse. The capture is idle again afterwards.
    struct FinishedReference
    {
        bool tooShort = false;
        juce::String rulebookJson;
    };
    std::optional<FinishedReference> takeFinishedReference() const;

    // A rack slot's choice: a `RackSlotMode`, and the chosen plug-in's
    // identifier in the chosen-plug-in mode.
    struct RackChoice
    {
        int mode = 0;
        juce::String identifier;
    };
    RackChoice rackChoice (int slot) const;

    // Stores a slot's choice; the rule engine loads or unloads on its next tick.
    void setRackSlotChoice (int slot, int mode, const juce::String& identifier, const juce::String& format) const;

    // The plug-in a slot hosts now, null while none is installed. Only the
    // message thread replaces it.
    juce::AudioPluginInstance* hostedPlugin (int slot) const;

    // What a hosted plug-in's window is titled: the identifier it was loaded
    // by once it is ready, empty before.
    juce::String hostedPluginTitle (int slot) const;

    // Why the slot's last load ended without a plug-in (none is installed by
    // that name, it could not be created, or it was turned away as no
    // effect); empty while the load is queued or under way, once it is
    // installed, and while the plug-in chosen for the slot waits for its load.
    juce::String hostedPluginFailure (int slot) const;

    // Told on the message thread before any slot's plug-in is deleted.
    void addRackListener (RackEngine::Listener& listener) const;
    void removeRackListener (RackEngine::Listener& listener) const;

private:
    QuentaAudioProcessor& processor;
};
} // namespace quenta
