/*
 * Sends one language-model request for a spoken mix request and hands the outcome back on the
 * message thread. interpret checks the words and the key, builds the JSON body, and starts a
 * background job that runs runInterpretRequest. That method sends the POST and turns transport
 * failures or the reply into an Outcome through parseReply. post then queues
 * deliverInterpretResult on the message thread. Early failures skip the network and complete with
 * one of the fixed failure texts.
 */
#include "assistant/PluginMicClient.h"

#include "assistant/AssistantConfig.h"
#include "assistant/AssistantPrompt.h"
#include "rules/BackgroundWork.h"
#include "rules/BoundedHttp.h"
#include "rules/Utf8.h"

#include <juce_events/juce_events.h>

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    // The var takes shared ownership of the new object through the object's reference count.
    auto* object = new juce::DynamicObject();
    for (const auto& [name, value] : members)
        object->setProperty (name, value);
    return juce::var (object);
}

PluginMicClient::Outcome failure (const juce::String& text)
{
    // ok stays false, and the text is the message shown to the user.
    PluginMicClient::Outcome outcome;
    outcome.result.text = text;
    return outcome;
}

void post (PluginMicClient::Completion completion, PluginMicClient::Outcome outcome)
{
    // Both values are moved into the lambda, so the completion runs later on the message thread
    // with its own outcome, after the worker has returned.
    juce::MessageManager::callAsync ([completion = std::move (completion), outcome = std::move (outcome)]
                                     { PluginMicClient::deliverInterpretResult (completion, outcome); });
}
} // namespace

juce::String PluginMicClient::emptyRequestText()  { return utf8 ("Didn't catch that \xe2\x80\x94 try again"); }
juce::String PluginMicClient::unreachableText()   { return utf8 ("Can't reach Claude \xe2\x80\x94 check internet."); }
juce::String PluginMicClient::keyRejectedText()   { return utf8 ("API key rejected \xe2\x80\x94 check ~/.quenta/config.json"); }

juce::String PluginMicClient::userText (const juce::String& said, const juce::String& trackType,
                                        const juce::String& currentValues, bool proView)
{
    juce::StringArray lines;
    // Example: "  too muddy " said on a vocal track in Easy view with no values gives the lines
    // "Track type: vocal", the Easy mode line, a blank line, and then the user's words, trimmed
    // and quoted.
    lines.add ("Track type: " + (trackType.isEmpty() ? juce::String ("unknown") : trackType));
    if (currentValues.isNotEmpty())
        lines.add ("Current values: " + currentValues);
    lines.add ("Mode: " + (proView ? juce::String ("Pro (apply moves directly)")
                                   : utf8 ("Easy (advice only \xe2\x80\x94 tell the user which knob to turn)")));
    lines.add ({});
    lines.add ("What the user said: \"" + said.trim() + "\"");
    return lines.joinIntoString ("\n");
}

juce::String PluginMicClient::requestBody (const juce::String& said, const juce::String& trackType,
                                           const juce::String& currentValues, bool proView)
{
    juce::Array<juce::var> system;
    // The system prompt, which is the same for every request, sits in its own block marked for the
    // service's prompt caching; the beta header in requestHeaders enables that caching.
    system.add (makeObject ({ { "type", "text" },
                              { "text", quenta::assistantSystemPrompt() },
                              { "cache_control", makeObject ({ { "type", "ephemeral" } }) } }));

    juce::Array<juce::var> messages;
    messages.add (makeObject ({ { "role", "user" },
                                { "content", userText (said, trackType, currentValues, proView) } }));

    const auto body = makeObject ({ { "model", model },
                                    { "max_tokens", maxTokens },
                                    { "system", system },
                                    { "messages", messages } });
    // The true argument puts the whole document on one line.
    return juce::JSON::toString (body, true);
}

juce::String PluginMicClient::requestHeaders (const juce::String& apiKey)
{
    return "x-api-key: " + apiKey + "\r\n"
           "anthropic-version: 2023-06-01\r\n"
           "anthropic-beta: prompt-caching-2024-07-31\r\n"
           "content-type: application/json";
}

void PluginMicClient::interpret (const juce::String& said,
                                 const juce::String& trackType,
                                 const juce::String& currentValues,
                                 bool proView,
                                 Completion completion,
                                 const juce::String& address,
                                 int deadlineMs)
{
    if (said.trim().isEmpty())
    {
        // Delivered directly, before interpret returns, without going through the message queue.
        deliverInterpretResult (completion, failure (emptyRequestText()));
        return;
    }

    // Read again for every request, so an edited config.json applies at once;
    // without a key nothing is sent.
    const auto apiKey = quenta::readApiKey();
    if (apiKey.isEmpty())
    {
        deliverInterpretResult (completion, failure (keyRejectedText()));
        return;
    }

    auto body = requestBody (said, trackType, currentValues, proView);

    // A job of the one background-work owner, so shut-down ends and joins it
    // and a server that holds or drips its reply costs no more than the deadline.
    const auto job = quenta::BackgroundWork::start ("quenta-assistant",
        [apiKey, body = std::move (body), address, completion] (StopToken& stop)
        { post (completion, runInterpretRequest (apiKey, body, address, stop)); },
        deadlineMs);
    if (! job.started())
        post (std::move (completion), failure (unreachableText()));
}

PluginMicClient::Outcome PluginMicClient::runInterpretRequest (const juce::String& apiKey,
                                                               const juce::String& body,
                                                               const juce::String& address,
                                                               StopToken& stop)
{
    quenta::HttpRequest request;
    request.address = address + messagesPath;
    request.post = true;
    request.body = body.toStdString();
    request.extraHeaders = requestHeaders (apiKey);
    request.connectionTimeoutMs = connectionTimeoutMs;
    request.maxReplyBytes = maxReplyBytes;

    const auto reply = quenta::fetchWithin (request, stop);
    switch (reply.failure)
    {
        case quenta::HttpReply::Failure::none:
            // A body that is not UTF-8 reads as an empty one.
            return parseReply (reply.status, quenta::stringFromUtf8 (reply.body).value_or (juce::String()));
        case quenta::HttpReply::Failure::notSuccessful:
        // A non-2xx status or an oversized body still goes through parseReply with the status and
        // an empty body. 401 and 403 then become the key text, and other codes become the
        // status-code error text.
        case quenta::HttpReply::Failure::tooLarge:
            return parseReply (reply.status, {});
        case quenta::HttpReply::Failure::refused:
        case quenta::HttpReply::Failure::unreachable:
        case quenta::HttpReply::Failure::stopped:
            // Refused, unreachable and stopped requests (deadline or shut-down) all report the
            // service as unreachable.
            break;
    }
    return failure (unreachableText());
}

void PluginMicClient::deliverInterpretResult (const Completion& completion, const Outcome& outcome)
{
    // A null completion is allowed and simply drops the result.
    if (completion)
        completion (outcome.ok, outcome.result);
}
