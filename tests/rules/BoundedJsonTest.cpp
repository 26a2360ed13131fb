#include "rules/BoundedJson.h"
#include "rules/JsonBuilder.h"
#include "rules/Utf8.h"
#include "support/IdentifierPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
std::string nestedArrays (int levels)
{
    return std::string ((size_t) levels, '[') + std::string ((size_t) levels, ']');
}

std::string nestedObjects (int levels)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += R"({"a":)";
    text += "1";
    text += std::string ((size_t) levels, '}');
    return text;
}

constexpr quenta::JsonLimits limits { 1000, 8, 1000 };

// The names the documents below are read for.
const quenta::JsonMemberNames& testNames()
{
    static const quenta::JsonMemberNames names { "a", "b", "c", "a2" };
    return names;
}

// Keys that count how often they are compared, wherever that happens.
long keyComparisons = 0;

struct CountedKey : std::string
{
    using std::string::string;
    CountedKey() = default;
    CountedKey (std::string text) : std::string (std::move (text)) {}

    friend bool operator== (const CountedKey& a, const CountedKey& b)
    {
        ++keyComparisons;
        return static_cast<const std::string&> (a) == static_cast<const std::string&> (b);
    }
    friend bool operator< (const CountedKey& a, const CountedKey& b)
    {
        ++keyComparisons;
        return static_cast<const std::string&> (a) < static_cast<const std::string&> (b);
    }
};

using CountedJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, CountedKey>;
} // namespace

TEST (BoundedJson, DepthAndSizeAreBoundedExactly)
{
    EXPECT_NO_THROW (quenta::parseJsonWithin (nestedArrays (8), limits));
    EXPECT_NO_THROW (quenta::parseJsonWithin (nestedObjects (8), limits));
    EXPECT_THROW (quenta::parseJsonWithin (nestedArrays (9), limits), quenta::JsonLimitExceeded);
    EXPECT_THROW (quenta::parseJsonWithin (nestedObjects (9), limits), quenta::JsonLimitExceeded);
    EXPECT_THROW (quenta::parseJsonWithin (nestedArrays (100000), { 1000000, 8, 1000000 }), quenta::JsonLimitExceeded);

    const std::string atLimit = "\"" + std::string (limits.maxBytes - 2, 'x') + "\"";
    EXPECT_NO_THROW (quenta::parseJsonWithin (atLimit, limits));
    EXPECT_THROW (quenta::parseJsonWithin (atLimit + " ", limits), quenta::JsonLimitExceeded);

    EXPECT_THROW (quenta::parseJsonWithin ("{", limits), nlohmann::ordered_json::parse_error);
}

TEST (BoundedJson, ValuesAreCountedAndTheReadStopsAtTheBound)
{
    const quenta::JsonLimits five { 1000, 8, 5 };
    struct Case
    {
        const char* json;
        bool within;
    };
    const Case cases[] {
        { "5", true },
        { "[0, 0, 0, 0]", true },
        { "[0, 0, 0, 0, 0]", false },
        { R"({"a": 1, "b": {"c": [null]}})", true },
        { R"({"a": 1, "b": {"c": [null, true]}})", false },
        { R"([{}, [], {}, []])", true },
        { R"([{}, [], {}, [], ""])", false },
        // A repeated key's earlier values count as they were read.
        { R"({"a": 1, "a": 2, "a": 3, "a": 4})", true },
        { R"({"a": 1, "a": 2, "a": 3, "a": 4, "a": 5})", false },
        // Text past the bound is never read: this is not JSON, yet refused for its count.
        { "[0, 0, 0, 0, 0, 0, not JSON", false },
    };
    for (const auto& c : cases)
    {
        if (c.within)
        {
            EXPECT_NO_THROW (quenta::parseJsonWithin (c.json, five)) << c.json;
            EXPECT_TRUE (quenta::parseJsonToVar (c.json, five, testNames()).has_value()) << c.json;
            continue;
        }
        try
        {
            quenta::parseJsonWithin (c.json, five);
            ADD_FAILURE() << c.json << " was taken";
        }
        catch (const quenta::JsonLimitExceeded& refused)
        {
            EXPECT_STREQ (refused.what(), "JSON document holds more than 5 values") << c.json;
        }
        EXPECT_FALSE (quenta::parseJsonToVar (c.json, five, testNames()).has_value()) << c.json;
    }
}

// What the library's own parser makes of a text, the bounded one makes too:
// the same values in the same order, and a repeated key in its first place
// with its last value.
TEST (BoundedJson, DocumentsReadAsTheLibraryReadsThem)
{
    const char* texts[] {
        R"({"b": 1, "a": 2, "c": {"z": [], "y": {}}})",
        R"({"a": 1, "b": 2, "a": 3})",
        R"({"a": {"x": 1}, "b": null, "a": [2, {"a": 0, "a": 1}], "c": "", "b": true})",
        R"({"k": 0, "k": 1, "k": 2, "j": 3, "k": 4})",
        R"({"": 1, "": 2, "x": {"": {}}})",
        R"([{"a": 1, "a": 2}, {"a": 3}, [{"b": 1, "c": 2, "b": 3}]])",
        R"([1, -1, 1.5, 18446744073709551615, -9223372036854775808, 1e308, "\u00e9\n"])",
        "{}",
        "[]",
        R"("text")",
    };
    for (const auto* text : texts)
    {
        const auto bounded = quenta::parseJsonWithin (text, limits);
        const auto library = nlohmann::ordered_json::parse (text);
        EXPECT_EQ (bounded, library) << text;
        EXPECT_EQ (bounded.dump(), library.dump()) << text;
    }
}

// An object's keys are compared n log n times, not once per pair as an
// insertion-ordered object does when it looks each new key up among those
// before it: 200,000 keys, 3 MB, took minutes that way.
TEST (BoundedJson, KeysAreComparedNLogNTimes)
{
    constexpr int n = 4096;
    const auto object = [] (const auto& keyOf)
    {
        std::string text = "{";
        for (int i = 0; i < n; ++i)
            text += std::string (i == 0 ? "" : ",") + "\"" + keyOf (i) + "\":" + std::to_string (i);
        return text + "}";
    };
    struct Case
    {
        const char* what;
        std::string json;
        std::size_t members;
    };
    const Case cases[] {
        { "distinct keys", object ([] (int i) { return "key" + std::to_string (i); }), (std::size_t) n },
        { "one key again and again", object ([] (int) { return std::string ("key"); }), 1 },
        { "each key twice", object ([] (int i) { return "key" + std::to_string (i / 2); }), (std::size_t) n / 2 },
    };
    const double bound = 3.0 * n * std::log2 ((double) n);   // a pair-by-pair scan makes n * n / 2 = 8.4 million
    for (const auto& c : cases)
    {
        keyComparisons = 0;
        const auto document = quenta::buildJsonWithin<CountedJson> (c.json, { c.json.size(), 8, (std::size_t) n + 1 });
        EXPECT_LT ((double) keyComparisons, bound) << c.what;
        EXPECT_EQ (document.size(), c.members) << c.what;
    }
}

TEST (BoundedJson, VarKeepsTheFrameworksKinds)
{
    struct Case
    {
        const char* json;
        bool parses;
        const char* text;   // the var's text form
        bool isInt, isInt64, isDouble;
    };
    const Case cases[] {
        { "5", true, "5", true, false, false },
        { "-2147483648", true, "-2147483648", true, false, false },
        { "2147483648", true, "2147483648", false, true, false },
        { "-2147483649", true, "-2147483649", false, true, false },
        { "9223372036854775807", true, "9223372036854775807", false, true, false },
        // Beyond 64 bits: a double, where the framework's parser overflows.
        { "99999999999999999999", true, "1.0e20", false, false, true },
        { "1.5", true, "1.5", false, false, true },
        { "1e9999999999", false, "", false, false, false },
        { "-1e400", false, "", false, false, false },
        { "true", true, "1", false, false, false },
        { "\"\xc3\xa9\"", true, "\xc3\xa9", false, false, false },
        { "\"\xff\"", false, "", false, false, false },
        { "\"\\ud800\"", false, "", false, false, false },
        { "nan", false, "", false, false, false },
    };
    for (const auto& c : cases)
    {
        const auto value = quenta::parseJsonToVar (c.json, limits, testNames());
        ASSERT_EQ (value.has_value(), c.parses) << c.json;
        if (! c.parses)
            continue;
        EXPECT_EQ (value->toString(), juce::String::fromUTF8 (c.text)) << c.json;
        EXPECT_EQ (value->isInt(), c.isInt) << c.json;
        EXPECT_EQ (value->isInt64(), c.isInt64) << c.json;
        EXPECT_EQ (value->isDouble(), c.isDouble) << c.json;
    }
}

TEST (BoundedJson, ObjectsAndArraysBecomeVars)
{
    const auto value = quenta::parseJsonToVar (R"({"a": [1, "b", null, {"c": false}], "": 3, "a2": {}})", limits, testNames());
    ASSERT_TRUE (value.has_value());
    ASSERT_NE (value->getDynamicObject(), nullptr);
    const auto a = value->getProperty ("a", {});
    ASSERT_TRUE (a.isArray());
    ASSERT_EQ (a.size(), 4);
    EXPECT_EQ ((int) a[0], 1);
    EXPECT_EQ (a[1].toString(), "b");
    EXPECT_TRUE (a[2].isVoid());
    EXPECT_FALSE ((bool) a[3].getProperty ("c", true));
    EXPECT_NE (value->getProperty ("a2", {}).getDynamicObject(), nullptr);
    // The framework's identifiers cannot be empty: that member is left out.
    EXPECT_EQ (value->getDynamicObject()->getProperties().size(), 2);

    // The framework's objects scan their members as each is added: one of
    // 65,000 members took more than a second.
    const auto inArray = [] (std::size_t members)
    {
        std::string text = R"([0, {)";
        for (std::size_t i = 0; i < members; ++i)
            text += (i == 0 ? "\"k" : ", \"k") + std::to_string (i) + "\": 0";
        return text + "}]";
    };
    const quenta::JsonLimits roomy { 1u << 20, 8, 1u << 20 };
    std::vector<std::string> everyKey;
    for (std::size_t i = 0; i <= quenta::maxVarObjectMembers; ++i)
        everyKey.push_back ("k" + std::to_string (i));
    const quenta::JsonMemberNames allKeys (everyKey);
    const auto most = quenta::parseJsonToVar (inArray (quenta::maxVarObjectMembers), roomy, allKeys);
    ASSERT_TRUE (most.has_value());
    EXPECT_EQ ((*most)[1].getDynamicObject()->getProperties().size(), (int) quenta::maxVarObjectMembers);
    EXPECT_FALSE (quenta::parseJsonToVar (inArray (quenta::maxVarObjectMembers + 1), roomy, allKeys).has_value());
}

// The framework keeps every identifier it made until the process ends, and
// adds each by moving those after it: a session.json rewritten with 1,000
// fresh names on every tick made a render 15 times as long and its memory
// grow without end. Only the names a reader asks for become identifiers.
TEST (BoundedJson, NamesFromOutsideNeverEnterTheFrameworksPool)
{
    const auto unique = juce::Uuid().toString().toStdString();
    {
        const juce::Identifier made (juce::String ("made-" + unique));
        EXPECT_TRUE (quenta::test::isPooled ("made-" + unique)) << "the probe sees a name that was pooled";
    }

    // No collection of unused names while the documents are read.
    juce::StringPool::getGlobalPool().garbageCollect();

    const quenta::JsonMemberNames names { "engineer", "moves", "param" };
    const quenta::JsonLimits roomy { 1u << 20, 8, 1u << 20 };
    std::vector<std::string> fresh;
    std::vector<juce::var> read; // kept, so nothing they might hold could be collected
    for (int document = 0; document < 50; ++document)
    {
        const auto freshName = [&] { return fresh.emplace_back ("fresh-" + unique + "-" + std::to_string (fresh.size())); };
        std::string text = R"({"engineer": "smooth", ")" + freshName() + R"(": {"param": 1}, "moves": [{"param": "x")";
        for (int i = 0; i < 20; ++i)
            text += ", \"" + freshName() + "\": " + std::to_string (i);
        text += "}]}";

        std::string why;
        const auto value = quenta::parseJsonToVar (text, roomy, names, &why);
        ASSERT_TRUE (value.has_value()) << why;
        EXPECT_EQ (value->getProperty ("engineer", {}).toString(), "smooth");
        EXPECT_EQ (value->getDynamicObject()->getProperties().size(), 2) << "only the members asked for";
        const auto move = value->getProperty ("moves", {})[0];
        EXPECT_EQ (move.getProperty ("param", {}).toString(), "x");
        EXPECT_EQ (move.getDynamicObject()->getProperties().size(), 1);
        read.push_back (*value);
    }

    int pooled = 0;
    for (const auto& name : fresh)
        pooled += quenta::test::isPooled (name) ? 1 : 0;
    EXPECT_EQ (pooled, 0) << "of " << fresh.size() << " names from outside";
}

TEST (BoundedJson, ARefusedDocumentSaysWhy)
{
    const quenta::JsonLimits five { 1000, 8, 5 };
    const std::pair<const char*, const char*> cases[] {
        { "[1, 2, 3, 4, 5]", "JSON document holds more than 5 values" },
        { "{", "not JSON" },
        { R"({"a": 1e99999})", "not JSON" },
    };
    for (const auto& [json, expected] : cases)
    {
        std::string why;
        EXPECT_FALSE (quenta::parseJsonToVar (json, five, testNames(), &why).has_value()) << json;
        EXPECT_EQ (why, expected) << json;
    }
}

TEST (BoundedJson, ReadAtMostStopsPastTheBound)
{
    juce::MemoryInputStream fits ("abcd", 4, false);
    EXPECT_EQ (quenta::readAtMost (fits, 4), std::optional<std::string> ("abcd"));
    juce::MemoryInputStream over ("abcde", 5, false);
    EXPECT_EQ (quenta::readAtMost (over, 4), std::nullopt);
}

// A byte outside every well-formed sequence gave the report's JSON writer an
// error that ended the renderer; such bytes are now replaced, one by one.
TEST (Utf8, OnlyWellFormedSequencesPassAndTheRestIsReplacedByteForByte)
{
    const std::string r = "\xef\xbf\xbd"; // U+FFFD
    struct Case
    {
        std::string bytes;
        bool valid;
        std::string replaced;
    };
    const Case cases[] {
        { "", true, "" },
        { "plain", true, "plain" },
        { "\xc3\xa9", true, "\xc3\xa9" },                 // é
        { "\xe2\x80\x94", true, "\xe2\x80\x94" },         // em dash
        { "\xf0\x9f\x98\x80", true, "\xf0\x9f\x98\x80" }, // U+1F600
        { "\xf4\x8f\xbf\xbf", true, "\xf4\x8f\xbf\xbf" }, // U+10FFFF
        { std::string ("a\0b", 3), true, std::string ("a\0b", 3) },
        { "\xff", false, r },
        { "Bad\xff name", false, "Bad" + r + " name" },
        { "\x80", false, r },                                 // stray continuation
        { "\xc3", false, r },                                 // cut at the end
        { "\xe2\x80", false, r + r },
        { "x\xe2\x80\x94\xe2\x80", false, "x\xe2\x80\x94" + r + r },
        { "\xc0\xaf", false, r + r },                         // over-long '/'
        { "\xe0\x80\xaf", false, r + r + r },
        { "\xed\xa0\x80", false, r + r + r },                 // surrogate
        { "\xf4\x90\x80\x80", false, r + r + r + r },         // above U+10FFFF
        { "\xf8\x88\x80\x80\x80", false, r + r + r + r + r }, // five-byte form
        { "\xc3\x28", false, r + "(" },                       // bad continuation
        { "\xc3\xa9\xff\xc3\xa9", false, "\xc3\xa9" + r + "\xc3\xa9" },
    };
    for (const auto& c : cases)
    {
        const auto hex = juce::String::toHexString (c.bytes.data(), (int) c.bytes.size());
        EXPECT_EQ (quenta::isValidUtf8 (c.bytes), c.valid) << hex;
        EXPECT_EQ (quenta::stringFromUtf8 (c.bytes).has_value(), c.valid) << hex;
        EXPECT_EQ (quenta::validUtf8 (c.bytes), c.replaced) << hex;
        EXPECT_TRUE (quenta::isValidUtf8 (quenta::validUtf8 (c.bytes))) << hex;
    }
    EXPECT_EQ (*quenta::stringFromUtf8 ("\xc3\xa9t\xc3\xa9"), juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9"));
}
