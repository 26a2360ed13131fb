#include "assistant/PluginMicClient.h"

#include "assistant/AssistantConfig.h"
#include "assistant/AssistantPrompt.h"
#include "rules/BoundedJson.h"
#include "rules/Utf8.h"

#include <juce_events/juce_events.h>

#include <system_error>
#include <thread>

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [name, value] : members)
        object->setProperty (name, value);
    return juce::var (object);
}

PluginMicClient::Outcome failure (const juce::String& text)
{
    PluginMicClient::Outcome outcome;
    outcome.result.text = text;
    return outcome;
}

void post (PluginMicClient::Completion completion, PluginMicClient::Outcome outcome)
{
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
                                 const juce::String& address)
{
    if (said.trim().isEmpty())
    {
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

    try
    {
        std::thread ([apiKey, body = std::move (body), address, completion]() mutable
                     { post (std::move (completion), runInterpretRequest (apiKey, body, address)); })
            .detach();
    }
    catch (const std::system_error&)
    {
        post (std::move (completion), failure (unreachableText()));
    }
}

PluginMicClient::Outcome PluginMicClient::runInterpretRequest (const juce::String& apiKey,
                                                               const juce::String& body,
                                                               const juce::String& address)
{
    int status = 0;
    const auto url = juce::URL (address + messagesPath).withPOSTData (body);

    // A redirect would carry the key header to wherever it points, so none is followed.
    auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData)
                                             .withExtraHeaders (requestHeaders (apiKey))
                                             .withConnectionTimeoutMs (connectionTimeoutMs)
                                             .withStatusCode (&status)
                                             .withNumRedirectsToFollow (0));
    if (stream == nullptr)
        return failure (unreachableText());

    // A body too large to be a reply, or not UTF-8, reads as an empty one, so
    // its status still decides the failure text.
    std::optional<juce::String> text;
    if (const auto bytes = quenta::readAtMost (*stream, maxReplyBytes))
        text = quenta::stringFromUtf8 (*bytes);
    return parseReply (status, text.value_or (juce::String()));
}

void PluginMicClient::deliverInterpretResult (const Completion& completion, const Outcome& outcome)
{
    if (completion)
        completion (outcome.ok, outcome.result);
}
