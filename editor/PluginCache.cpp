/*
 * Reads the plug-in cache through the size- and count-bounded JSON reader, keeps the array
 * elements that are objects and turns each one's three fields into text.
 */
#include "editor/PluginCache.h"

#include "rules/BoundedFile.h"
#include "rules/UserDataFolder.h"

namespace quenta
{
namespace
{
// Scalars become their text, so a number 42 gives "42"; objects, arrays and missing values give an
// empty string.
juce::String textOf (const juce::var& value)
{
    if (value.isString() || value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return value.toString();
    return {};
}
} // namespace

std::vector<PluginEntry> loadPluginCache (const juce::File& file)
{
    std::vector<PluginEntry> entries;
    static const JsonMemberNames names { "name", "format", "id" };
    const auto parsed = readJsonFileToVar (file, pluginCacheLimits, names);
    if (! parsed.has_value() || ! parsed->isArray())
        return entries;

    for (const auto& element : *parsed->getArray())
        if (element.getDynamicObject() != nullptr)
            entries.push_back ({ textOf (element["name"]), textOf (element["format"]), textOf (element["id"]) });
    return entries;
}

juce::File pluginCacheFile()
{
    return userDataFolder().getChildFile ("plugin_cache.json");
}
} // namespace quenta
