#include "AssistantTestSupport.h"

#include "assistant/PluginMicClient.h"
#include "chain/ParameterIds.h"

#include <gtest/gtest.h>

using quenta::test::utf8;

namespace
{
// A message object of the service with the given content blocks.
juce::String message (const juce::String& contentJson)
{
    return R"({"id": "msg_1", "type": "message", "role": "assistant", "content": )" + contentJson + "}";
}

juce::String textBlock (const juce::String& text)
{
    return R"({"type": "text", "text": )" + juce::JSON::toString (text) + "}";
}

struct FailureCase
{
    const char* name;
    int status;
    juce::String body;
    juce::String text;
};

void PrintTo (const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReplyFailures : public ::testing::TestWithParam<FailureCase>
{
};

TEST_P (ReplyFailures, GiveTheirText)
{
    const auto& c = GetParam();
    const auto outcome = PluginMicClient::parseReply (c.status, c.body);
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.result.text, c.text);
    EXPECT_TRUE (outcome.result.moves.empty());
}

const auto validReply = message ("[" + textBlock (R"({"moves": [], "advice": "ok"})") + "]");

INSTANTIATE_TEST_SUITE_P (
    Replies, ReplyFailures,
    ::testing::Values (
        FailureCase { "Unauthorised", 401, validReply, utf8 ("API key rejected \xe2\x80\x94 check ~/.quenta/config.json") },
        FailureCase { "Forbidden", 403, "", utf8 ("API key rejected \xe2\x80\x94 check ~/.quenta/config.json") },
        FailureCase { "TooManyRequests", 429, validReply, "Claude error (429)" },
        FailureCase { "ServerError", 500, "{}", "Claude error (500)" },
        FailureCase { "NotJson", 200, "<html>bad gateway</html>", "Unexpected response from Claude." },
        FailureCase { "EmptyBody", 200, "", "Unexpected response from Claude." },
        FailureCase { "ArrayBody", 200, "[1, 2]", "Unexpected response from Claude." },
        FailureCase { "StringBody", 200, "\"text\"", "Unexpected response from Claude." },
        FailureCase { "NoContent", 200, "{}", "Empty response." },
        FailureCase { "ContentNotArray", 200, message ("\"text\""), "Empty response." },
        FailureCase { "ContentEmpty", 200, message ("[]"), "Empty response." },
        FailureCase { "NoTextBlock", 200, message (R"([{"type": "tool_use", "text": "{}"}, 5])"), "No text in response." },
        FailureCase { "TypeIsExact", 200, message (R"([{"type": "Text", "text": "{}"}])"), "No text in response." },
        FailureCase { "LastTextEmpty", 200, message ("[" + textBlock (R"({"advice": "x"})") + ", " + textBlock ("  ") + "]"),
                      "No text in response." },
        FailureCase { "TextNotJson", 200, message ("[" + textBlock ("Sure! Making it warmer.") + "]"), "Claude returned non-JSON." },
        FailureCase { "TextIsArray", 200, message ("[" + textBlock ("[]") + "]"), "Claude returned non-JSON." },
        // Numbers the framework's own parser has undefined behaviour on.
        FailureCase { "NumberBeyondInt64", 200, R"({"i": 99999999999999999999})", "Empty response." },
        FailureCase { "NumberBeyondDouble", 200, R"({"i": 1e9999999999})", "Unexpected response from Claude." },
        // Nesting that overflowed the stack, in the body and in the model's text.
        FailureCase { "BodyNestedTooDeep", 200, juce::String::repeatedString ("[", 100000) + juce::String::repeatedString ("]", 100000),
                      "Unexpected response from Claude." },
        FailureCase { "TextNestedTooDeep", 200,
                      message ("[" + textBlock (R"({"moves": )" + juce::String::repeatedString ("[", 40) + juce::String::repeatedString ("]", 40) + "}") + "]"),
                      "Claude returned non-JSON." },
        FailureCase { "BodyTooLarge", 200, message ("[" + textBlock (juce::String::repeatedString (" ", (int) PluginMicClient::maxReplyBytes) + "{}") + "]"),
                      "Unexpected response from Claude." }));

PluginMicClient::Outcome parseText (const juce::String& modelText)
{
    return PluginMicClient::parseReply (200, message ("[" + textBlock (modelText) + "]"));
}

TEST (AssistantReply, FencedJsonParsesAsIfBare)
{
    const auto outcome = parseText ("```json\n{\"moves\": [{\"param\": \"macWarmth\", \"direction\": \"up\", "
                                    "\"amount\": \"small\"}], \"advice\": \"Warmer\"}\n```");
    ASSERT_TRUE (outcome.ok);
    EXPECT_EQ (outcome.result.text, "Warmer");
    ASSERT_EQ (outcome.result.moves.size(), 1u);
    EXPECT_EQ (outcome.result.moves[0].param, ParamId::macWarmth);
    EXPECT_EQ (outcome.result.moves[0].direction, "up");
    EXPECT_EQ (outcome.result.moves[0].amount, "small");
    EXPECT_FALSE (outcome.result.moves[0].absolute);
}

TEST (AssistantReply, FenceWithoutLineEndLeavesNothing)
{
    EXPECT_EQ (parseText ("```{\"advice\": \"x\"}```").result.text, "Claude returned non-JSON.");
}

TEST (AssistantReply, LastTextBlockWins)
{
    const auto outcome = PluginMicClient::parseReply (
        200, message ("[" + textBlock (R"({"advice": "first"})") + R"(, {"type": "thinking"}, )"
                      + textBlock (R"({"advice": "  second  "})") + "]"));
    ASSERT_TRUE (outcome.ok);
    EXPECT_EQ (outcome.result.text, "second");
}

TEST (AssistantReply, AdviceWithoutMovesIsASuccess)
{
    const auto outcome = parseText (R"({"advice": "Try the warmth knob"})");
    EXPECT_TRUE (outcome.ok);
    EXPECT_EQ (outcome.result.text, "Try the warmth knob");
    EXPECT_TRUE (outcome.result.moves.empty());

    const auto empty = parseText ("{}");
    EXPECT_TRUE (empty.ok);
    EXPECT_TRUE (empty.result.text.isEmpty());
}

TEST (AssistantReply, MovesAreReadInOrderAndIncompleteOnesDropped)
{
    const auto outcome = parseText (R"({"moves": [
        {"direction": "up", "amount": "large"},
        {"param": "trimPan", "absolute": true, "value": 0.25},
        "macWarmth",
        {"param": "fxFutz", "absolute": true},
        {"param": "macBright", "direction": "down", "value": 0.9},
        {"param": {"nested": 1}, "direction": "up"},
        {"param": "", "direction": "up"}
    ], "advice": {"not": "text"}})");

    ASSERT_TRUE (outcome.ok);
    EXPECT_TRUE (outcome.result.text.isEmpty());
    ASSERT_EQ (outcome.result.moves.size(), 3u);

    EXPECT_EQ (outcome.result.moves[0].param, ParamId::trimPan);
    EXPECT_TRUE (outcome.result.moves[0].absolute);
    EXPECT_FLOAT_EQ (outcome.result.moves[0].value, 0.25f);

    // Absolute without a value: the same default a default-made move has.
    EXPECT_EQ (outcome.result.moves[1].param, ParamId::fxFutz);
    EXPECT_TRUE (outcome.result.moves[1].absolute);
    EXPECT_FLOAT_EQ (outcome.result.moves[1].value, 0.0f);
    EXPECT_FLOAT_EQ (PluginMicClient::Move {}.value, 0.0f);

    // A value on a relative move is not read.
    EXPECT_EQ (outcome.result.moves[2].param, ParamId::macBright);
    EXPECT_FALSE (outcome.result.moves[2].absolute);
    EXPECT_FLOAT_EQ (outcome.result.moves[2].value, PluginMicClient::Move {}.value);
}

TEST (AssistantReply, MovesThatAreNotAnArrayAreIgnored)
{
    const auto outcome = parseText (R"({"moves": {"param": "macWarmth"}, "advice": "hi"})");
    EXPECT_TRUE (outcome.ok);
    EXPECT_TRUE (outcome.result.moves.empty());
}
} // namespace
