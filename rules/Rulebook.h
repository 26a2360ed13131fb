#pragma once

#include <nlohmann/json.hpp>

#include <string>

// One loaded rulebook: the parsed document in file order and its holder name.
// A value type: the processor and the session hub each keep their own copy.
struct Rulebook
{
    nlohmann::ordered_json document;
    std::string name;
};
