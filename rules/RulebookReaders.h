#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>

// Every rulebook read goes through these. None of them throws: a missing,
// null or mistyped section or key gives the fallback, because "no rulebook"
// is the normal state of a fresh install and the rule engine must keep going.

// True only when `doc` is an object whose member `key` is a non-empty object.
bool jsonHasValue (const nlohmann::ordered_json& doc, const std::string& key);

// True when `doc` is an object holding `key`, whatever the member holds: the
// test of keys that count by their presence.
bool jsonHasKey (const nlohmann::ordered_json& doc, const std::string& key);

// The member when it is an object, else null (so chained reads fall back).
// Nothing is copied: the result refers into `doc` (or to a shared null) and
// lives as long as `doc` does.
const nlohmann::ordered_json& jsonObjectOrNull (const nlohmann::ordered_json& doc, const std::string& key);

// True when the member is an array holding the string `text` (exact match).
bool jsonArrayContains (const nlohmann::ordered_json& doc, const std::string& key, const std::string& text);

// The string elements of the member when it is an array (others are skipped),
// or nothing when it is not an array; the set holds what
// `jsonArrayContains` would find.
std::optional<std::set<std::string>> jsonStringSet (const nlohmann::ordered_json& doc, const std::string& key);

// The member when it is a JSON number; booleans and numeric strings are not numbers.
double jsonNumberOr (const nlohmann::ordered_json& doc, const std::string& key, double fallback);

// The member when it is a JSON number, held to the range its field can take
// (`lowest` to `highest`): a number past it acts as the nearest end, so a
// rulebook of -1e308 levels mixes at the quietest level a field allows rather
// than at minus infinity, and a rulebook a little past a range still works.
double jsonNumberWithin (const nlohmann::ordered_json& doc, const std::string& key, double fallback, double lowest,
                         double highest);

// The member when it is a JSON boolean; 0 and 1 are not booleans.
bool jsonBoolOr (const nlohmann::ordered_json& doc, const std::string& key, bool fallback);

// The member when it is a JSON string, else `fallback`.
std::string jsonStringOr (const nlohmann::ordered_json& doc, const std::string& key, const std::string& fallback);

// The text of a JSON string; empty for any other value.
std::string jsonString (const nlohmann::ordered_json& value);

// `style_name` when it is a string, else `fallbackName`.
std::string rulebookStyleName (const nlohmann::ordered_json& doc, const std::string& fallbackName);

// `flat_default` when it is a boolean, else `fallback`.
bool rulebookFlatDefault (const nlohmann::ordered_json& doc, bool fallback);
