/*
 * Tests the small JSON readers that the rule engine applies to rulebook documents. Each reader
 * takes a document and a key and returns the member only when it has the JSON type the reader
 * expects. Booleans, numbers and strings are never converted into one another. Otherwise the
 * reader gives its fallback, an empty result or nullopt. sampleDocument supplies one member of
 * each kind, parsed once and shared by all tests. nonObjectDocuments supplies whole documents that
 * are not objects, on which every reader must give its fallback without throwing.
 */
#include "rules/RulebookReaders.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>


namespace
{
using Json = nlohmann::ordered_json;

const Json& sampleDocument()
{
    // "unsigned" is larger than a 32-bit int can hold, so the number reader is also tried on a
    // large positive integer.
    static const Json doc = Json::parse (R"({
        "eq_empty": {},
        "eq_full": { "max_cut_db": 6 },
        "eq_bool": true,
        "array": [ { "a": 1 } ],
        "text": "abc",
        "integer": 3,
        "unsigned": 4000000000,
        "negative": -7,
        "floating": 2.5,
        "yes": true,
        "no": false,
        "zero": 0,
        "one": 1,
        "numeric_text": "3",
        "bool_text": "true",
        "nothing": null,
        "tube_for": [ "bass", 3, "Keys" ]
    })");
    return doc;
}

// Every kind of value a mistyped or absent rulebook can hand a reader.
const std::vector<Json>& nonObjectDocuments()
{
    // A null, an array, a string, an integer, a boolean and a floating-point document: one of each
    // JSON type but object.
    static const std::vector<Json> docs { Json(), Json::array ({ 1, 2 }), Json ("eq"), Json (3), Json (true), Json (2.5) };
    return docs;
}
} // namespace

// jsonHasValue is true only for an object member with at least one entry. Empty objects, other
// types, null, missing keys and keys in another case are all false.
TEST (RulebookReaders, SectionPresenceNeedsANonEmptyObject)
{
    const std::vector<std::pair<const char*, bool>> cases {
        { "eq_full", true },
        { "eq_empty", false },
        { "eq_bool", false },
        { "array", false },
        { "text", false },
        { "integer", false },
        { "nothing", false },
        { "missing", false },
        { "EQ_FULL", false }, // keys compare byte for byte
    };

    for (const auto& [key, expected] : cases)
        EXPECT_EQ (jsonHasValue (sampleDocument(), key), expected) << key;
}

TEST (RulebookReaders, ObjectOrNullCopiesOnlyObjects)
{
    // An empty object is still returned as an object, unlike jsonHasValue, which does not count
    // it.
    EXPECT_EQ (jsonObjectOrNull (sampleDocument(), "eq_full"), Json::parse (R"({ "max_cut_db": 6 })"));
    EXPECT_EQ (jsonObjectOrNull (sampleDocument(), "eq_empty"), Json::object());

    for (const auto* key : { "eq_bool", "array", "text", "integer", "nothing", "missing" })
        EXPECT_TRUE (jsonObjectOrNull (sampleDocument(), key).is_null()) << key;

    // A chained read through a missing section falls back.
    EXPECT_EQ (jsonNumberOr (jsonObjectOrNull (sampleDocument(), "missing"), "max_cut_db", 6.5), 6.5);
    EXPECT_EQ (jsonNumberOr (jsonObjectOrNull (sampleDocument(), "eq_full"), "max_cut_db", 6.5), 6.0);
}

TEST (RulebookReaders, NumbersAreOnlyJsonNumbers)
{
    // The fallback -99 differs from every value in the sample document, so a fallback cannot pass
    // for a real read.
    constexpr double fallback = -99.0;
    // Signed, unsigned and floating-point JSON numbers all come back as double; any other type,
    // including a numeric string, gives the fallback.
    const std::vector<std::pair<const char*, double>> cases {
        { "integer", 3.0 },
        { "unsigned", 4000000000.0 },
        { "negative", -7.0 },
        { "floating", 2.5 },
        { "zero", 0.0 },
        { "yes", fallback },          // booleans are not numbers
        { "no", fallback },
        { "numeric_text", fallback }, // nor are numeric strings
        { "nothing", fallback },
        { "eq_full", fallback },
        { "array", fallback },
        { "missing", fallback },
    };

    for (const auto& [key, expected] : cases)
        EXPECT_EQ (jsonNumberOr (sampleDocument(), key, fallback), expected) << key;
}

TEST (RulebookReaders, BooleansAreOnlyJsonBooleans)
{
    // Each key is read with both fallbacks. A real boolean gives the same answer both times, while
    // anything else echoes the fallback; that is how the table tells the two apart.
    const std::vector<std::tuple<const char*, bool, bool>> cases {
        // key, result with fallback false, result with fallback true
        { "yes", true, true },
        { "no", false, false },
        { "zero", false, true }, // 0 and 1 are not booleans
        { "one", false, true },
        { "bool_text", false, true },
        { "nothing", false, true },
        { "eq_full", false, true },
        { "missing", false, true },
    };

    for (const auto& [key, withFalse, withTrue] : cases)
    {
        EXPECT_EQ (jsonBoolOr (sampleDocument(), key, false), withFalse) << key;
        EXPECT_EQ (jsonBoolOr (sampleDocument(), key, true), withTrue) << key;
    }
}

TEST (RulebookReaders, ArrayContainsMatchesStringElementsExactly)
{
    const auto& doc = sampleDocument();
    // jsonArrayContains looks only at the string elements of an array member and compares whole
    // strings, so a prefix such as "bas" does not match.
    EXPECT_TRUE (jsonArrayContains (doc, "tube_for", "bass"));
    EXPECT_TRUE (jsonArrayContains (doc, "tube_for", "Keys"));
    EXPECT_FALSE (jsonArrayContains (doc, "tube_for", "keys")); // case-sensitive
    EXPECT_FALSE (jsonArrayContains (doc, "tube_for", "3"));    // the number 3 is skipped
    EXPECT_FALSE (jsonArrayContains (doc, "tube_for", "bas"));
    EXPECT_FALSE (jsonArrayContains (doc, "text", "abc"));      // a string member is not an array
    EXPECT_FALSE (jsonArrayContains (doc, "missing", "bass"));

    // The same strings as a set; a member that is no array is no set at all.
    EXPECT_EQ (jsonStringSet (doc, "tube_for"), (std::set<std::string> { "bass", "Keys" }));
    EXPECT_EQ (jsonStringSet (doc, "array"), std::set<std::string>());
    EXPECT_FALSE (jsonStringSet (doc, "text").has_value());
    EXPECT_FALSE (jsonStringSet (doc, "missing").has_value());
}

TEST (RulebookReaders, AKeyCountsByItsPresenceWhateverItHolds)
{
    // jsonHasKey ignores the value's type and content, so null, false, 0 and an empty object all
    // count.
    for (const char* key : { "eq_empty", "eq_bool", "nothing", "zero", "no", "text" })
        EXPECT_TRUE (jsonHasKey (sampleDocument(), key)) << key;
    EXPECT_FALSE (jsonHasKey (sampleDocument(), "missing"));
    EXPECT_FALSE (jsonHasKey (sampleDocument(), "TEXT"));
}

TEST (RulebookReaders, StringTextAndStyleName)
{
    // jsonString gives the text of a JSON string and an empty string for any other value.
    EXPECT_EQ (jsonString (Json ("Café — Soul")), "Café — Soul");
    EXPECT_EQ (jsonString (Json (3)), "");
    EXPECT_EQ (jsonString (Json()), "");

    // style_name is used only when it is a string; otherwise the holder passed in is returned, and
    // "name" is never consulted.
    EXPECT_EQ (rulebookStyleName (Json::parse (R"({ "style_name": "Smooth" })"), "holder"), "Smooth");
    EXPECT_EQ (rulebookStyleName (Json::parse (R"({ "name": "x" })"), "holder"), "holder");
    EXPECT_EQ (rulebookStyleName (Json::parse (R"({ "style_name": 7 })"), "holder"), "holder");
    EXPECT_EQ (rulebookStyleName (Json::parse (R"({ "style_name": null })"), "holder"), "holder");

    EXPECT_EQ (jsonStringOr (sampleDocument(), "text", "x"), "abc");
    // A string is returned as it is, so "3" stays text; any value that is not a string gives the
    // fallback.
    EXPECT_EQ (jsonStringOr (sampleDocument(), "numeric_text", "x"), "3");
    for (const char* key : { "integer", "yes", "nothing", "array", "eq_full", "missing" })
        EXPECT_EQ (jsonStringOr (sampleDocument(), key, "x"), "x") << key;
}

// flat_default counts only as a JSON boolean: 1 and "false" leave the fallback in place, and so
// does a missing key.
TEST (RulebookReaders, FlatDefaultReadsOnlyABoolean)
{
    EXPECT_TRUE (rulebookFlatDefault (Json::parse (R"({ "flat_default": true })"), false));
    EXPECT_FALSE (rulebookFlatDefault (Json::parse (R"({ "flat_default": false })"), true));
    EXPECT_FALSE (rulebookFlatDefault (Json::parse (R"({ "flat_default": 1 })"), false));
    EXPECT_TRUE (rulebookFlatDefault (Json::parse (R"({ "flat_default": "false" })"), true));
    EXPECT_FALSE (rulebookFlatDefault (Json::parse (R"({ "gain": {} })"), false));
}

// No rulebook loaded yet (a null document) or a document that is not an object
// must never throw out of the rule engine's tick: every reader falls back.
TEST (RulebookReaders, NonObjectDocumentsGiveTheFallbacks)
{
    for (const auto& doc : nonObjectDocuments())
    {
        SCOPED_TRACE (doc.dump());
        // One EXPECT_NO_THROW around all the checks fails the case if any reader throws, while
        // each inner expectation still reports its own values.
        EXPECT_NO_THROW ({
            EXPECT_FALSE (jsonHasValue (doc, "eq"));
            EXPECT_TRUE (jsonObjectOrNull (doc, "eq").is_null());
            EXPECT_FALSE (jsonArrayContains (doc, "tube_for", "bass"));
            EXPECT_EQ (jsonNumberOr (doc, "gain", 1.5), 1.5);
            EXPECT_TRUE (jsonBoolOr (doc, "flat_default", true));
            EXPECT_FALSE (rulebookFlatDefault (doc, false));
            EXPECT_TRUE (rulebookFlatDefault (doc, true));
            EXPECT_EQ (rulebookStyleName (doc, "holder"), "holder");
            EXPECT_FALSE (jsonHasKey (doc, "eq"));
            EXPECT_EQ (jsonStringOr (doc, "eq", "x"), "x");
            EXPECT_FALSE (jsonStringSet (doc, "tube_for").has_value());
        });
    }
}
