/*
 * Gives the panels a narrow set of calls into the audio processor: parameters, snapshots, user
 * overrides, rulebook loading, update info, reference capture, and the rack's slot choices and
 * hosted instances. Each method forwards to processor members, reading shared values through
 * atomics or, for the update info, under its lock. The rack methods check the slot index first and
 * give an empty or null answer for one out of range, so a panel row number can be passed as it is.
 */
#include "editor/ProcessorActions.h"

#include "processor/QuentaAudioProcessor.h"

namespace quenta
{
juce::AudioProcessorValueTreeState& ProcessorActions::parameters() const
{
    return processor.parameters;
}

float ProcessorActions::rawParameter (const char* id) const
{
    return processor.rawParameter (id);
}

void ProcessorActions::setNormalisedNotifyingHost (const char* id, float normalised) const
{
    // An unknown id does nothing.
    if (auto* parameter = processor.parameters.getParameter (id))
        parameter->setValueNotifyingHost (normalised);
}

UiSnapshot ProcessorActions::makeSnapshot() const
{
    return makeUiSnapshot (processor);
}

void ProcessorActions::resetMixState() const
{
    processor.resetMixState();
}

void ProcessorActions::claimOverride (UserOverride flag) const
{
    // The flag's enum value indexes the override array; the release store publishes the claim to
    // threads that read it with acquire.
    processor.engine().userOverrides[(size_t) flag].store (true, std::memory_order_release);
}

void ProcessorActions::setUserRole (const std::string& roleKey) const
{
    processor.setUserRole (roleKey);
}

bool ProcessorActions::instrumentUnknown() const
{
    return processor.readouts().instrumentUnknown.load();
}

int ProcessorActions::savedEditorHeight() const
{
    return processor.savedEditorHeight.load();
}

void ProcessorActions::rememberEditorHeight (int height) const
{
    processor.savedEditorHeight.store (height);
}

std::optional<juce::String> ProcessorActions::availableUpdateVersion() const
{
    // Nothing is known while there is no update info or it is not yet marked available.
    if (processor.updateInfo == nullptr || ! processor.updateInfo->available.load())
        return std::nullopt;
    // The version text is copied while updateInfo's lock is held.
    const juce::ScopedLock hold (processor.updateInfo->lock);
    return processor.updateInfo->latestVersion;
}

juce::String ProcessorActions::currentStyle() const
{
    return processor.engine().currentStyle;
}

void ProcessorActions::loadRulebook (const juce::String& styleId) const
{
    processor.loadRulebook (styleId);
}

void ProcessorActions::pickEngineer (const juce::String& styleId) const
{
    // The style is marked as picked here before the load begins.
    processor.engine().stylePickedHere = true;
    processor.loadRulebook (styleId);
}

bool ProcessorActions::autoLockDone() const
{
    return processor.engine().ruleEngine.state.autoLockDone;
}

juce::String ProcessorActions::updateAddress() const
{
    if (processor.updateInfo == nullptr)
        return {};
    const juce::ScopedLock hold (processor.updateInfo->lock);
    return processor.updateInfo->downloadUrl;
}
int ProcessorActions::referenceCaptureState() const
{
    return processor.referenceCapture.referenceCaptureState->load();
}

double ProcessorActions::capturedSeconds() const
{
    return processor.referenceCapture.capturedSeconds.load();
}

void ProcessorActions::beginReferenceCapture() const
{
    // Capture starts at the rate and block size the render side was last prepared with.
    processor.referenceCapture.begin (processor.render().preparedSampleRate.load(), processor.render().preparedBlockSize);
}

void ProcessorActions::requestReferenceAnalysis() const
{
    // Only the request is recorded; its result comes later through takeFinishedReference.
    processor.referenceCapture.referenceCaptureState->store (ReferenceCapture::analysisRequested);
}

std::optional<ProcessorActions::FinishedReference> ProcessorActions::takeFinishedReference() const
{
    // The result's text is handed over under the lock its analysis wrote it under.
    const auto finished = processor.takeFinishedReference();
    if (! finished.has_value())
        return std::nullopt;
    // Repackaged into ProcessorActions' own FinishedReference type.
    return FinishedReference { finished->tooShort, finished->rulebookJson };
}

ProcessorActions::RackChoice ProcessorActions::rackChoice (int slot) const
{
    // An index out of range gives a default RackChoice.
    if (! juce::isPositiveAndBelow (slot, kNumRackSlots))
        return {};
    const auto& choice = processor.rack().choice ((RackSlot) slot);
    return { choice.mode, choice.identifier };
}

void ProcessorActions::setRackSlotChoice (int slot, int mode, const juce::String& identifier,
                                          const juce::String& format) const
{
    processor.setRackSlotChoice (slot, mode, identifier, format);
}

juce::AudioPluginInstance* ProcessorActions::hostedPlugin (int slot) const
{
    if (! juce::isPositiveAndBelow (slot, kNumRackSlots))
        return nullptr;
    // The instance stays owned by the rack slot; this pointer is only good until that slot's
    // deletion notice.
    return processor.rack().slot ((RackSlot) slot).instance.get();
}

juce::String ProcessorActions::hostedPluginTitle (int slot) const
{
    if (! juce::isPositiveAndBelow (slot, kNumRackSlots))
        return {};
    const auto& rack = processor.rack().slot ((RackSlot) slot);
    // The title stays empty until the slot reports ready.
    return rack.ready.load() ? rack.loadedIdentifier : juce::String();
}

juce::String ProcessorActions::hostedPluginFailure (int slot) const
{
    if (! juce::isPositiveAndBelow (slot, kNumRackSlots))
        return {};
    const auto& rack = processor.rack().slot ((RackSlot) slot);
    // While a load runs there is no failure to report, so openHostedWindow says it is still
    // loading.
    if (rack.loadUnderway())
        return {};

    // A plug-in chosen since the last load has not been asked for yet: the
    // next tick starts it, and that load's failure is not its.
    const auto& choice = processor.rack().choice ((RackSlot) slot);
    // A slot whose load of plug-in A failed and that now has B chosen reports nothing until B's
    // load has started.
    if (choice.mode == (int) RackSlotMode::chosenPlugin && choice.identifier != rack.loadedIdentifier)
        return {};

    return rack.loadFailure;
}

void ProcessorActions::addRackListener (RackEngine::Listener& listener) const
{
    // The listener is added to every slot, so one panel hears about all of them.
    for (auto& rack : processor.rack().slots())
        rack->addListener (&listener);
}

void ProcessorActions::removeRackListener (RackEngine::Listener& listener) const
{
    for (auto& rack : processor.rack().slots())
        rack->removeListener (&listener);
}
} // namespace quenta
