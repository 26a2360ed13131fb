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

juce::String ProcessorActions::updateAddress() const
{
    if (processor.updateInfo == nullptr)
        return {};
    const juce::ScopedLock hold (processor.updateInfo->lock);
    return processor.updateInfo->downloadUrl;
}
} // namespace quenta
