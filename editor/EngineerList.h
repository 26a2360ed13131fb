#pragma once

#include <juce_core/juce_core.h>

namespace quenta
{
// The rulebook ids of the engineers the user has: the stems of the `*.json`
// files directly inside `folder`, in the order the file system lists them,
// each once. Empty when the folder is missing or not a folder.
juce::StringArray listEngineerIds (const juce::File& folder);

// The name the engineer list shows for a rulebook id.
juce::String engineerDisplayName (const juce::String& id);
} // namespace quenta
