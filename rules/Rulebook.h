#pragma once

#include <nlohmann/json.hpp>

#include <string>

// One rulebook as read from its file: the parsed document in file order and
// its holder name. Readers share it as a `RulebookSnapshot`.
struct Rulebook
{
    nlohmann::ordered_json document;
    std::string name;
};
