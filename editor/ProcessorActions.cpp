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
    processor.userOverrides[(size_t) flag].store (true, std::memory_order_release);
}

bool ProcessorActions::instrumentUnknown() const
{
    return processor.instrumentUnknown.load();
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
    if (processor.updateInfo == nullptr || ! processor.updateInfo->available.load())
        return std::nullopt;
    const juce::ScopedLock hold (processor.updateInfo->lock);
    return processor.updateInfo->latestVersion;
}

juce::String ProcessorActions::currentStyle() const
{
    return processor.currentStyle;
}

void ProcessorActions::loadRulebook (const juce::String& styleId) const
{
    processor.loadRulebook (styleId);
}

void ProcessorActions::pickEngineer (const juce::String& styleId) const
{
    processor.stylePickedHere = true;
    processor.loadRulebook (styleId);
}

bool ProcessorActions::autoLockDone() const
{
    return processor.ruleEngine.state.autoLockDone;
}

juce::String ProcessorActions::updateAddress() const
{
    if (processor.updateInfo == nullptr)
        return {};
    const juce::ScopedLock hold (processor.updateInfo->lock);
    return processor.updateInfo->downloadUrl;
}
} // namespace quenta
