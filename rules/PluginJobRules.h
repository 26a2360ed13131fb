#pragma once

#include "chain/RackEngine.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// The `plugin_jobs` section of a rulebook, read once at load: for each job
// (named after an instrument, or a part of one) the rack plug-ins it asks for.
struct PluginJobRules
{
    // A plug-in a job names for one rack slot: its identifier (never empty) and format.
    struct Choice
    {
        RackSlot slot;
        std::string identifier;
        std::string format;
    };

    struct Job
    {
        std::string name;
        bool isObject = false;       // a job of another JSON type matches but asks for nothing
        std::vector<Choice> choices; // in slot order
    };

    std::vector<Job> jobs; // in file order

    // The job for an instrument key: the object of that name, else the first
    // whose name contains the key or lies inside it (an empty name always
    // does); null when none matches.
    const Job* jobFor (const std::string& key) const;
};

PluginJobRules readPluginJobRules (const nlohmann::ordered_json& document);
