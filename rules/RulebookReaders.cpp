/*
 * Reads typed values out of a parsed rulebook without throwing. Every getter looks the key up
 * through `member`, which gives null for a document that is not an object or lacks the key. It
 * then checks the JSON type before converting, so a value of another type falls back to the
 * caller's default. `jsonObjectOrNull` hands back a shared static null on failure, which lets
 * reads chain section by section: a null passed in as `doc` makes `member` give null again.
 */
#include "rules/RulebookReaders.h"

#include <algorithm>

namespace
{
using Json = nlohmann::ordered_json;

// The member `key` of an object, or null when `doc` is not an object or lacks it.
const Json* member (const Json& doc, const std::string& key)
{
    if (! doc.is_object())
        return nullptr;
    const auto found = doc.find (key);
    return found != doc.end() ? &*found : nullptr;
}
} // namespace

bool jsonHasValue (const Json& doc, const std::string& key)
{
    const auto* value = member (doc, key);
    // An empty object counts as absent, so `"automation": {}` reads as no section; a member of any
    // other type also gives false.
    return value != nullptr && value->is_object() && ! value->empty();
}

bool jsonHasKey (const Json& doc, const std::string& key)
{
    return member (doc, key) != nullptr;
}

const Json& jsonObjectOrNull (const Json& doc, const std::string& key)
{
    // The static outlives every call, so the returned reference stays valid; it is shared by all
    // callers and never written.
    static const Json null;
    const auto* value = member (doc, key);
    return value != nullptr && value->is_object() ? *value : null;
}

bool jsonArrayContains (const Json& doc, const std::string& key, const std::string& text)
{
    const auto* value = member (doc, key);
    if (value == nullptr || ! value->is_array())
        return false;

    for (const auto& element : *value)
        if (element.is_string() && element.get_ref<const std::string&>() == text)
            return true;
    return false;
}

std::optional<std::set<std::string>> jsonStringSet (const Json& doc, const std::string& key)
{
    const auto* value = member (doc, key);
    if (value == nullptr || ! value->is_array())
        return std::nullopt;

    std::set<std::string> strings;
    for (const auto& element : *value)
        if (element.is_string())
            strings.insert (element.get<std::string>());
    return strings;
}

double jsonNumberOr (const Json& doc, const std::string& key, double fallback)
{
    const auto* value = member (doc, key);
    // An integer member converts to double here, so 3 and 3.0 read alike.
    return value != nullptr && value->is_number() ? value->get<double>() : fallback;
}

double jsonNumberWithin (const Json& doc, const std::string& key, double fallback, double lowest, double highest)
{
    // The fallback is clamped too. For example, with a range of -3 to 3, a member of 5 gives 3,
    // and a missing member with a fallback of -10 gives -3.
    return std::clamp (jsonNumberOr (doc, key, fallback), lowest, highest);
}

bool jsonBoolOr (const Json& doc, const std::string& key, bool fallback)
{
    const auto* value = member (doc, key);
    return value != nullptr && value->is_boolean() ? value->get<bool>() : fallback;
}

std::string jsonStringOr (const Json& doc, const std::string& key, const std::string& fallback)
{
    const auto* value = member (doc, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : fallback;
}

std::string jsonString (const Json& value)
{
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::string rulebookStyleName (const Json& doc, const std::string& fallbackName)
{
    return jsonStringOr (doc, "style_name", fallbackName);
}

bool rulebookFlatDefault (const Json& doc, bool fallback)
{
    return jsonBoolOr (doc, "flat_default", fallback);
}
