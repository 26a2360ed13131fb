#pragma once

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quenta
{
// How much of a JSON document from outside (a file, a server's reply) we are
// willing to take. Copying, comparing or printing a document recurses once per
// level of nesting, so a few hundred kilobytes of brackets would overflow the
// stack of whichever thread touches it later; the size bound keeps a runaway
// file or reply from eating memory and time on the thread that reads it. What
// a document costs once parsed is set by how many values it holds rather than
// by its bytes (a zero is two bytes of text and sixteen of memory, a member
// of an object more, and every reader walks them), so they are bounded too.
// Each is stated where the document is read: there is no default.
struct JsonLimits
{
    constexpr JsonLimits (std::size_t maxBytesIn, int maxDepthIn, std::size_t maxValuesIn) noexcept
        : maxBytes (maxBytesIn), maxDepth (maxDepthIn), maxValues (maxValuesIn)
    {
    }

    std::size_t maxBytes;
    int maxDepth;            // levels of objects and arrays, the outermost counting 1
    std::size_t maxValues;   // values of every kind, each object and array counting 1
};

// A document past its limits. Callers treat it like any other bad document.
struct JsonLimitExceeded : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Parses UTF-8 text within the limits, in member order, in n log n time in its
// keys. Throws the JSON library's own errors for text that is not JSON, and
// JsonLimitExceeded past a limit; stops reading at the first level too deep or
// value too many, so an attack costs no more than a good document.
nlohmann::ordered_json parseJsonWithin (std::string_view text, JsonLimits limits);

// The most members an object may have in a document taken as the framework's
// var. Its objects add each member by a scan of those before it, so one of
// 65,000 members took more than a second; none of the documents read as var
// has an object of more than a few dozen.
inline constexpr std::size_t maxVarObjectMembers = 1024;

// The member names a reader of a document asks for, at any level of it: the
// only names of the document that become the framework's identifiers. The
// framework keeps every identifier it ever made in one pool for the life of
// the process, and adds each by moving those after it, so names taken from a
// file (a session.json rewritten with fresh names on every tick) would make
// every later read slower and the process larger without end. Made once per
// reader (a static), so reading costs no identifier at all.
class JsonMemberNames
{
public:
    JsonMemberNames (std::initializer_list<const char*> names);
    explicit JsonMemberNames (const std::vector<std::string>& names);

    // The identifier for `name`, or null when no reader asks for it.
    const juce::Identifier* find (std::string_view name) const noexcept;

private:
    std::vector<std::pair<std::string, juce::Identifier>> sorted;
};

// The same document as the framework's var (objects, arrays, strings, numbers,
// booleans, null), for readers written against var. Objects keep only the
// members `names` holds; the others stay text of the JSON library's and go
// with it. Numbers keep the kinds the framework's own parser gives them: whole
// numbers as int when they fit, else int64, else double. Nothing (no
// exception) for bad text, text past a limit or an object of more than
// maxVarObjectMembers members; numbers beyond double range count as bad text.
// When `why` is given, a document refused leaves there why ("not JSON", or
// the limit it passed), for a reader that tells the user.
std::optional<juce::var> parseJsonToVar (std::string_view text, JsonLimits limits, const JsonMemberNames& names,
                                         std::string* why = nullptr);

// The rest of `stream` as bytes, or nothing when it holds more than `maxBytes`.
std::optional<std::string> readAtMost (juce::InputStream& stream, std::size_t maxBytes);
} // namespace quenta
