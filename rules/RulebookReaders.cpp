#include "rules/RulebookReaders.h"

// Placeholder bodies; the reader rules arrive with the rulebook work.
bool jsonHasValue (const nlohmann::ordered_json&, const std::string&) { return false; }
nlohmann::ordered_json jsonObjectOrNull (const nlohmann::ordered_json&, const std::string&) { return nullptr; }
bool jsonArrayContains (const nlohmann::ordered_json&, const std::string&, const std::string&) { return false; }
double jsonNumberOr (const nlohmann::ordered_json&, const std::string&, double fallback) { return fallback; }
bool jsonBoolOr (const nlohmann::ordered_json&, const std::string&, bool fallback) { return fallback; }
std::string jsonString (const nlohmann::ordered_json&) { return {}; }
std::string rulebookStyleName (const nlohmann::ordered_json&, const std::string& fallbackName) { return fallbackName; }
bool rulebookFlatDefault (const nlohmann::ordered_json&, bool fallback) { return fallback; }
