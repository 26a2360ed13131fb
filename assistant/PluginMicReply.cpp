#include "assistant/PluginMicClient.h"

#include "rules/BoundedJson.h"

#include <cmath>

// Reading the service's reply: the message object's text blocks, and inside
// the last one the small JSON document of moves and advice the prompt asks for.
namespace
{
PluginMicClient::Outcome failure (const juce::String& text)
{
    PluginMicClient::Outcome outcome;
    outcome.result.text = text;
    return outcome;
}

// The reply and the document in its text are read by the JSON library within
// bounds rather than by the framework's parser, which has undefined behaviour
// on numbers out of range and recurses once per level of nesting.
std::optional<juce::var> parseJson (const juce::String& text)
{
    const auto utf8 = text.toStdString();
    // The names of both documents: the service's message and the moves in it.
    static const quenta::JsonMemberNames names { "content", "type", "text", "advice", "moves", "param",
                                                 "direction", "amount", "absolute", "value" };
    return quenta::parseJsonToVar (utf8, { PluginMicClient::maxReplyBytes, PluginMicClient::maxReplyDepth, PluginMicClient::maxReplyValues },
                                   names);
}

// JSON objects only: the framework's var also calls an array an object.
bool isJsonObject (const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

// A member read as text: strings, numbers and booleans as written, anything
// else (missing, null, objects, arrays) as empty.
juce::String textOf (const juce::var& value)
{
    if (value.isString() || value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return value.toString();
    return {};
}

bool boolOf (const juce::var& value)
{
    if (value.isBool() || value.isInt() || value.isInt64() || value.isDouble() || value.isString())
        return static_cast<bool> (value);
    return false;
}

float numberOf (const juce::var& value)
{
    if (value.isBool() || value.isInt() || value.isInt64() || value.isDouble() || value.isString())
    {
        const auto number = static_cast<double> (value);
        if (std::isfinite (number))
            return static_cast<float> (number);
    }
    return 0.0f;
}

// A reply wrapped in a Markdown code fence: drop the opening line (with its
// language tag) and everything from the last closing fence on.
juce::String stripFence (const juce::String& text)
{
    if (! text.startsWith ("```"))
        return text;

    const int lineEnd = text.indexOfChar ('\n');
    auto inner = lineEnd >= 0 ? text.substring (lineEnd + 1) : juce::String();
    const int closing = inner.lastIndexOf ("```");
    if (closing >= 0)
        inner = inner.substring (0, closing);
    return inner.trim();
}
} // namespace

PluginMicClient::Outcome PluginMicClient::parseReply (int status, const juce::String& body)
{
    if (status == 401 || status == 403)
        return failure (keyRejectedText());
    // Only a 2xx reply is an answer; a redirect is not followed either.
    if (status < 200 || status > 299)
        return failure ("Claude error (" + juce::String (status) + ")");

    const auto parsedMessage = parseJson (body);
    if (! parsedMessage.has_value() || ! isJsonObject (*parsedMessage))
        return failure ("Unexpected response from Claude.");
    const auto& message = *parsedMessage;

    const auto content = message.getProperty ("content", {});
    if (! content.isArray() || content.size() == 0)
        return failure ("Empty response.");

    juce::String text;
    for (const auto& block : *content.getArray())
        if (isJsonObject (block))
            if (const auto type = block.getProperty ("type", {}); type.isString() && type.toString() == "text")
                text = textOf (block.getProperty ("text", {})).trim();

    if (text.isEmpty())
        return failure ("No text in response.");

    const auto parsedReply = parseJson (stripFence (text));
    if (! parsedReply.has_value() || ! isJsonObject (*parsedReply))
        return failure ("Claude returned non-JSON.");
    const auto& reply = *parsedReply;

    Outcome outcome;
    outcome.ok = true;
    outcome.result.text = textOf (reply.getProperty ("advice", {})).trim();

    if (const auto* moves = reply.getProperty ("moves", {}).getArray())
    {
        for (const auto& entry : *moves)
        {
            if (! isJsonObject (entry))
                continue;

            Move move;
            move.param = textOf (entry.getProperty ("param", {}));
            move.direction = textOf (entry.getProperty ("direction", {}));
            move.amount = textOf (entry.getProperty ("amount", {}));
            move.absolute = boolOf (entry.getProperty ("absolute", {}));
            if (move.absolute)
                move.value = numberOf (entry.getProperty ("value", {}));

            if (move.param.isNotEmpty())
                outcome.result.moves.push_back (std::move (move));
        }
    }
    return outcome;
}
