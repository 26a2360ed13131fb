#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace quenta
{
// One installed plug-in the plug-in panel offers: the name shown, the format
// and the file or identifier the rack loads it by.
struct PluginEntry
{
    juce::String name;
    juce::String format;
    juce::String id;
};

// The installed plug-ins of `plugin_cache.json`, a JSON array of objects
// with the keys "name", "format" and "id", in file order. A value that is a
// number counts as its decimal text; a missing value, or one that is an
// object or an array, as empty. Elements that are not objects are skipped;
// a file that is missing, unreadable, too large or not an array gives none.
std::vector<PluginEntry> loadPluginCache (const juce::File& file);

// `~/.quenta/plugin_cache.json`.
juce::File pluginCacheFile();
} // namespace quenta
