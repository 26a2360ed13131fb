#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace quenta
{
// The user's key for the language-model service: `anthropic_api_key` of
// `~/.quenta/config.json`, trimmed. Empty when the file, the key or a usable
// value is missing; the file is read again on every call.
juce::String readApiKey();

// Process-wide switch for spoken replies, initially on.
std::atomic<bool>& speechEnabled();

// Copies `juv_voice` from `config.json` into speechEnabled() when the file
// holds that key; otherwise the switch keeps its value. The window calls it
// each time it opens.
void readSpeechSwitch();

// The value of one top-level key of `config.json`; void when the file is
// missing, a folder, unreadable or not a JSON object, or the key is absent.
juce::var readConfigValue (const juce::Identifier& key);
} // namespace quenta
