/*
 * Turns JSON text into the framework's var under size, depth and value limits, and reads streams
 * within a byte bound. parseJsonWithin parses into the library's ordered document. toVar then
 * walks that document and keeps only the object members whose names a JsonMemberNames table holds.
 * That table is built once, sorted and without duplicates, so find is a binary search.
 * parseJsonToVar turns every failure of either step into an empty optional and, when asked, a
 * reason.
 */
#include "rules/BoundedJson.h"

#include "rules/JsonBuilder.h"
#include "rules/Utf8.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace quenta
{
namespace
{
using Json = nlohmann::ordered_json;

juce::var numberToVar (const Json& value)
{
    if (value.is_number_unsigned())
    {
        // Non-negative whole numbers arrive here: 3000000000 is past INT_MAX and becomes int64,
        // and anything past INT64_MAX falls back to double with its precision lost.
        const auto n = value.get<std::uint64_t>();
        if (n <= (std::uint64_t) INT_MAX)
            return (int) n;
        if (n <= (std::uint64_t) INT64_MAX)
            return (juce::int64) n;
        return (double) n;
    }
    if (value.is_number_integer())
    {
        const auto n = value.get<std::int64_t>();
        if (n >= INT_MIN && n <= INT_MAX)
            return (int) n;
        return (juce::int64) n;
    }
    return value.get<double>();
}

// The library has checked every string's UTF-8 already; converting through
// the checked path costs little and keeps that from being an assumption.
juce::String stringOf (const std::string& utf8)
{
    return stringFromUtf8 (utf8).value_or (juce::String());
}

// Recursion is safe here: the parse has already bounded the depth.
juce::var toVar (const Json& value, const JsonMemberNames& names)
{
    switch (value.type())
    {
        case Json::value_t::object:
        {
            // Counted before any member is converted, so an object of 2000 members throws before
            // building one of them.
            if (value.size() > maxVarObjectMembers)
                throw JsonLimitExceeded ("JSON object of more than " + std::to_string (maxVarObjectMembers) + " members");

            auto* object = new juce::DynamicObject();
            // The var owns the new object from here, so it is freed if a nested toVar throws.
            juce::var result (object);
            for (const auto& [key, member] : value.items())
                if (const auto* name = names.find (key))
                    object->setProperty (*name, toVar (member, names));
            return result;
        }
        case Json::value_t::array:
        {
            juce::Array<juce::var> elements;
            // The size is already known, so the array is allocated once rather than grown element
            // by element.
            elements.ensureStorageAllocated ((int) value.size());
            for (const auto& element : value)
                elements.add (toVar (element, names));
            return elements;
        }
        case Json::value_t::string:          return stringOf (value.get_ref<const std::string&>());
        case Json::value_t::boolean:         return value.get<bool>();
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:    return numberToVar (value);
        case Json::value_t::null:
        case Json::value_t::binary:
        case Json::value_t::discarded:
        // Null, binary and anything else become a void var.
        default:                             return {};
    }
}
std::vector<std::pair<std::string, juce::Identifier>> sortedNames (const std::vector<std::string>& names)
{
    std::vector<std::pair<std::string, juce::Identifier>> sorted;
    for (const auto& name : names)
        if (! name.empty()) // the framework's identifiers cannot be empty
            sorted.emplace_back (name, juce::Identifier (stringOf (name)));
    // Sorted by text so find can binary search, and so equal names sit next to each other for
    // std::unique: {"url", "url"} leaves one entry.
    std::sort (sorted.begin(), sorted.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    sorted.erase (std::unique (sorted.begin(), sorted.end(), [] (const auto& a, const auto& b) { return a.first == b.first; }),
                  sorted.end());
    return sorted;
}
} // namespace

JsonMemberNames::JsonMemberNames (std::initializer_list<const char*> names)
    : JsonMemberNames (std::vector<std::string> (names.begin(), names.end()))
{
}

JsonMemberNames::JsonMemberNames (const std::vector<std::string>& names)
    : sorted (sortedNames (names))
{
}

const juce::Identifier* JsonMemberNames::find (std::string_view name) const noexcept
{
    const auto found = std::lower_bound (sorted.begin(), sorted.end(), name,
                                         [] (const auto& entry, std::string_view n) { return entry.first < n; });
    // lower_bound gives the first entry not below `name`, which may be a larger name, hence the
    // equality test. The pointer stays valid as long as this table lives.
    return found != sorted.end() && found->first == name ? &found->second : nullptr;
}

nlohmann::ordered_json parseJsonWithin (std::string_view text, JsonLimits limits)
{
    return buildJsonWithin<Json> (text, limits);
}

std::optional<juce::var> parseJsonToVar (std::string_view text, JsonLimits limits, const JsonMemberNames& names,
                                         std::string* why)
{
    const auto refuse = [why] (const char* reason)
    {
        if (why != nullptr)
            *why = reason;
        return std::nullopt;
    };
    // Bad text, a limit, or no memory for the document: all mean "not usable".
    try
    {
        return toVar (parseJsonWithin (text, limits), names);
    }
    catch (const JsonLimitExceeded& limit)
    {
        // Caught before the library's exceptions. It also covers toVar's member count.
        return refuse (limit.what());
    }
    catch (const nlohmann::ordered_json::exception&)
    {
        return refuse ("not JSON");
    }
    catch (...)
    {
        // Anything else, such as running out of memory, is refused the same way, so the function
        // never throws.
        return refuse ("cannot be read");
    }
}

std::optional<std::string> readAtMost (juce::InputStream& stream, std::size_t maxBytes)
{
    std::string bytes;
    char chunk[8192];
    for (;;)
    {
        const int got = stream.read (chunk, (int) sizeof (chunk));
        // Zero or less ends the read, whether the stream ended or failed, so a broken stream
        // returns its bytes so far as a short result.
        if (got <= 0)
            return bytes;
        // Checked before appending, so the string never exceeds maxBytes. With a bound of 10000, a
        // second 8192-byte chunk makes 16384 and refuses. A bound of 0 refuses any byte, but takes
        // an empty stream.
        if (bytes.size() + (std::size_t) got > maxBytes)
            return std::nullopt;
        bytes.append (chunk, (std::size_t) got);
    }
}
} // namespace quenta
