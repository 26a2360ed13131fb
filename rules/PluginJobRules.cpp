// The `plugin_jobs` section of a rulebook, read into its typed rules at load.
#include "rules/PluginJobRules.h"

#include "rules/RulebookReaders.h"

#include <optional>

namespace
{
using Json = nlohmann::ordered_json;

// The rack categories of a plug-in job, each with its slot.
struct JobCategory
{
    const char* name;
    RackSlot slot;
};

constexpr JobCategory jobCategories[] { { "comp", RackSlot::compressor }, { "deess", RackSlot::deesser },
                                        { "sat", RackSlot::saturation },  { "eq", RackSlot::eq },
                                        { "reverb", RackSlot::reverb },   { "delay", RackSlot::delay },
                                        { "pitch", RackSlot::pitch } };

// A text field of a job: empty when missing, nothing when present as another
// JSON type (a job that names its plug-in with a number names none).
std::optional<std::string> jobText (const Json& entry, const char* name)
{
    const auto found = entry.find (name);
    if (found == entry.end())
        return std::string();
    if (! found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

std::vector<PluginJobRules::Choice> readChoices (const Json& job)
{
    std::vector<PluginJobRules::Choice> choices;
    for (const auto& category : jobCategories)
    {
        const auto& entry = jsonObjectOrNull (job, category.name);
        if (! entry.is_object())
            continue;

        const auto identifier = jobText (entry, "id");
        const auto format = jobText (entry, "format");
        if (identifier && format && ! identifier->empty())
            choices.push_back ({ category.slot, *identifier, *format });
    }
    return choices;
}
} // namespace

const PluginJobRules::Job* PluginJobRules::jobFor (const std::string& key) const
{
    for (const auto& job : jobs)
        if (job.isObject && job.name == key)
            return &job;

    for (const auto& job : jobs)
        if (job.name.find (key) != std::string::npos || key.find (job.name) != std::string::npos)
            return &job;
    return nullptr;
}

PluginJobRules readPluginJobRules (const Json& document)
{
    PluginJobRules rules;
    const auto& jobs = jsonObjectOrNull (document, "plugin_jobs");
    if (! jobs.is_object())
        return rules;

    for (const auto& [name, job] : jobs.items())
        rules.jobs.push_back ({ name, job.is_object(), job.is_object() ? readChoices (job) : std::vector<PluginJobRules::Choice>() });
    return rules;
}
