#include "rules/PluginChoiceFile.h"

#include "rules/BoundedFile.h"
#include "rules/RulebookFile.h"

namespace
{
// The file's names: its switch, its assignments and each slot's entry.
const quenta::JsonMemberNames& pluginChoiceNames()
{
    static const quenta::JsonMemberNames names = []
    {
        std::vector<std::string> known { "enabled", "assignments", "identifier", "format" };
        for (const auto* category : rackCategoryKeys)
            known.emplace_back (category);
        return quenta::JsonMemberNames (known);
    }();
    return names;
}
} // namespace

PluginChoice readPluginChoice (const juce::var& assignments, const char* categoryKey)
{
    // The framework counts arrays as objects too; only a JSON object is an entry.
    const auto entry = assignments.getProperty (categoryKey, {});
    if (entry.getDynamicObject() == nullptr)
        return {};

    return { entry.getProperty ("identifier", {}).toString().toStdString(),
             entry.getProperty ("format", {}).toString().toStdString() };
}

const PluginChoices& PluginChoiceFile::refresh()
{
    if (! file.existsAsFile())
    {
        choices = {};
        // A file that comes back later is read whatever its time says.
        modificationTimeMs = 0;
        return choices;
    }

    const auto modified = fileModificationTimeMs (file);
    if (modified == 0 || modified == modificationTimeMs)
        return choices;

    modificationTimeMs = modified;
    const auto parsed = quenta::readJsonFileToVar (file, quenta::settingsFileLimits, pluginChoiceNames());
    if (! parsed || parsed->getDynamicObject() == nullptr)
        return choices;

    const auto enabled = parsed->getProperty ("enabled", {});
    choices.enabled = enabled.isBool() && (bool) enabled;

    const auto assignments = parsed->getProperty ("assignments", {});
    for (size_t slot = 0; slot < choices.assignments.size(); ++slot)
        choices.assignments[slot] = readPluginChoice (assignments, rackCategoryKeys[slot]);
    return choices;
}
