#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace quenta
{
// A parameter the language model may move, with the line that explains it.
struct AssistantParameter
{
    const char* id;
    const char* meaning;   // UTF-8
};

// The parameters the system prompt offers, in the order it lists them. A
// reply's move naming any other parameter is not applied.
const std::array<AssistantParameter, 12>& assistantParameters();
bool isAssistantParameter (const juce::String& id);

// The system prompt of every language-model request.
const juce::String& assistantSystemPrompt();
} // namespace quenta
