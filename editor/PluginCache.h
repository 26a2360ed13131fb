#pragma once

#include "rules/BoundedJson.h"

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

// A long list of installed plug-ins is a few hundred kilobytes, a few
// thousand entries of a few values each. It is read as the framework's var,
// whose pool of member names grows by moving those after each new one: the
// value count keeps a list of made-up names to a fraction of a second.
inline constexpr JsonLimits pluginCacheLimits { 8 * 1024 * 1024, 32, 65536 };

// The installed plug-ins of `plugin_cache.json`, a JSON array of objects
// with the keys "name", "format" and "id", in file order. A value that is a
// number counts as its decimal text; a missing value, or one that is an
// object or an array, as empty. Elements that are not objects are skipped;
// a file that is missing, unreadable, past the limits or not an array gives
// none.
std::vector<PluginEntry> loadPluginCache (const juce::File& file);

// `~/.quenta/plugin_cache.json`.
juce::File pluginCacheFile();
} // namespace quenta
