/*
 * Helpers shared by the assistant tests. ParameterHost puts the real parameter layout on an inert
 * processor so tests can read, set and snapshot normalised values. writeConfig places config.json
 * in the sandbox data folder, and utf8 builds strings from UTF-8 literals.
 */
#pragma once

#include "processor/ParameterLayout.h"
#include "support/InertProcessor.h"
#include "support/TestEnvironment.h"
#include "support/Waiting.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <map>

namespace quenta::test
{
// The real parameter layout on a bare processor: no rule engine, timer or
// hub, so nothing but the code under test moves a parameter.
class ParameterHost : public InertProcessor<juce::AudioProcessor>
{
public:
    ParameterHost() : ParameterHost (quenta::createParameterLayout()) {}

    explicit ParameterHost (juce::AudioProcessorValueTreeState::ParameterLayout layout)
        : parameters (*this, nullptr, "Quenta", std::move (layout))
    {
    }

    // Returns -1 for an unknown id, a value no normalised parameter can hold.
    float value (const char* id) const
    {
        auto* parameter = parameters.getParameter (id);
        return parameter != nullptr ? parameter->getValue() : -1.0f;
    }

    // Returns -1 both for an unknown id and for a parameter that is not a choice.
    int choiceIndex (const char* id) const
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (id));
        return choice != nullptr ? choice->getIndex() : -1;
    }

    // Goes through setValueNotifyingHost so listeners see the change as a host would send it.
    // Unknown ids are ignored.
    void set (const char* id, float normalised)
    {
        if (auto* parameter = parameters.getParameter (id))
            parameter->setValueNotifyingHost (normalised);
    }

    // Every parameter's normalised value, to show that nothing else moved.
    std::map<juce::String, float> snapshot() const
    {
        // Keyed by parameter ID. Parameters that are not ranged are left out.
        std::map<juce::String, float> values;
        for (auto* parameter : getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                values[ranged->getParameterID()] = ranged->getValue();
        return values;
    }

    juce::AudioProcessorValueTreeState parameters;
};

inline void writeConfig (const juce::String& text)
{
    const auto folder = sandboxDataFolder();
    // The folder is created first so the write succeeds on a clean sandbox. Any earlier config is
    // replaced whole.
    folder.createDirectory();
    folder.getChildFile ("config.json").replaceWithText (text);
}

inline juce::String utf8 (const char* text)
{
    // CharPointer_UTF8 decodes multi-byte sequences, which a plain char pointer passed to
    // juce::String would not.
    return juce::String (juce::CharPointer_UTF8 (text));
}
} // namespace quenta::test
