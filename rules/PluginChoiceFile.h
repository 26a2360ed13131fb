#pragma once

#include "rules/RackChoices.h"

#include <juce_core/juce_core.h>

// Reads one category of the file's "assignments" object: the entry's
// "identifier" and "format" as text when the entry is an object, else both
// empty.
PluginChoice readPluginChoice (const juce::var& assignments, const char* categoryKey);

// `~/.quenta/my_plugins.json`, read again whenever its modification time
// changes. The file is read only; a missing file (or a folder in its place)
// clears the assignments, an unparsable one keeps the last ones.
class PluginChoiceFile
{
public:
    explicit PluginChoiceFile (juce::File settingsFile) : file (std::move (settingsFile)) {}

    // The assignments in force, after reading the file if it changed.
    const PluginChoices& refresh();

    // The next refresh reads the file even when it did not change.
    void forceReread() noexcept { modificationTimeMs = 0; }

    const PluginChoices& current() const noexcept { return choices; }

private:
    juce::File file;
    PluginChoices choices;
    juce::int64 modificationTimeMs = 0;
};
