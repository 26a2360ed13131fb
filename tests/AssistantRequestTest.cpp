/*
 * Tests that PluginMicClient::interpret sends one POST to a LoopbackHttpServer and reports the
 * outcome through its completion callback. Each fixture test starts from a config with a
 * space-padded key, lets the server's handler pick the reply, and pumps the message loop through
 * Answer::wait until the completion arrives. The checks cover the exact headers and JSON body,
 * which statuses count as an answer, the deadline on stalled replies, BackgroundWork shutting down
 * with a request in flight, a closed port, and blank input or key completing at once. Two plain
 * tests check userText and the system prompt directly.
 */
#include "AssistantTestSupport.h"

#include "assistant/AssistantPrompt.h"
#include "assistant/PluginMicClient.h"
#include "rules/BackgroundWork.h"
#include "support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

using quenta::test::LoopbackHttpServer;
using quenta::test::utf8;

namespace
{
// Builds the service's reply envelope: one content block of type text whose text is the
// JSON-encoded model text, so a JSON object passed in arrives as a string the client must parse a
// second time.
juce::String serviceReply (const juce::String& modelText)
{
    return R"({"content": [{"type": "text", "text": )" + juce::JSON::toString (modelText) + "}]}";
}

// Collects the one completion of a request.
struct Answer
{
    // Stays empty until the completion runs. emplace replaces any earlier value, so a second
    // completion would overwrite the first.
    std::optional<std::pair<bool, PluginMicClient::Result>> received;

    // The callback captures this, so the Answer must outlive the request. Every test keeps it on
    // the stack past wait().
    PluginMicClient::Completion completion()
    {
        return [this] (bool ok, const PluginMicClient::Result& result) { received.emplace (ok, result); };
    }

    ::testing::AssertionResult wait()
    {
        // Pumps the message loop until the completion has been recorded. The second lambda gives
        // the failure text if it never comes.
        return quenta::test::runMessageLoopUntil ([this] { return received.has_value(); },
                                                  [] { return juce::String ("no completion"); });
    }
};

// Returns the names in the DynamicObject's stored order, which for parsed JSON follows the
// document, so tests can assert member order. A value that is not an object yields an empty array.
juce::StringArray memberNames (const juce::var& object)
{
    juce::StringArray names;
    if (auto* dynamic = object.getDynamicObject())
        for (const auto& property : dynamic->getProperties())
            names.add (property.name.toString());
    return names;
}

class AssistantRequest : public ::testing::Test
{
protected:
    // The key is padded with spaces so the request test can show the client trims it before
    // sending.
    void SetUp() override
    {
        quenta::test::clearDataFolder();
        quenta::test::writeConfig (R"({"anthropic_api_key": "  sk-test-123  ", "juv_voice": true})");
    }

    void TearDown() override { quenta::test::clearDataFolder(); }
};

TEST_F (AssistantRequest, SendsTheDocumentedRequest)
{
    LoopbackHttpServer server ([] (const auto&)
    {
        LoopbackHttpServer::Response response;
        response.body = serviceReply (R"({"moves": [{"param": "macWarmth", "direction": "up", "amount": "small"}], "advice": "Warmer"})");
        return response;
    });

    Answer answer;
    // The request is padded with spaces that must be trimmed in the message. The true flag selects
    // Pro mode.
    PluginMicClient::interpret ("  make it warmer  ", "Lead Vocal", "Warmth 50%, Vocal 50%", true,
                                answer.completion(), server.baseUrl());
    ASSERT_TRUE (answer.wait());
    // Streams the result text on failure so the reason shows in the test log.
    ASSERT_TRUE (answer.received->first) << answer.received->second.text;
    EXPECT_EQ (answer.received->second.text, "Warmer");
    ASSERT_EQ (answer.received->second.moves.size(), 1u);

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.path, "/v1/messages");

    // Our four headers in their order, sent once each and unchanged.
    const juce::StringArray ours { "x-api-key", "anthropic-version", "anthropic-beta", "content-type" };
    // Only the four known names are collected, in sent order and lower-cased, so headers the HTTP
    // stack adds are ignored. A duplicate would appear twice and fail the comparison.
    juce::StringArray seen;
    for (const auto& name : request.headerOrder)
        if (ours.contains (name, true))
            seen.add (name.toLowerCase());
    EXPECT_EQ (seen, ours);
    // The config's surrounding spaces are gone from the sent key.
    EXPECT_EQ (request.headers.getValue ("x-api-key", {}), "sk-test-123");
    EXPECT_EQ (request.headers.getValue ("anthropic-version", {}), "2023-06-01");
    EXPECT_EQ (request.headers.getValue ("anthropic-beta", {}), "prompt-caching-2024-07-31");
    EXPECT_EQ (request.headers.getValue ("content-type", {}), "application/json");

    // One line of JSON, members in order.
    EXPECT_FALSE (request.body.containsAnyOf ("\r\n"));
    juce::var body;
    ASSERT_TRUE (juce::JSON::parse (request.body, body).wasOk());
    // memberNames keeps parse order, so this also fixes the order the members were written in.
    EXPECT_EQ (memberNames (body), (juce::StringArray { "model", "max_tokens", "system", "messages" }));
    EXPECT_EQ (body["model"].toString(), "claude-haiku-4-5");
    EXPECT_TRUE (body["max_tokens"].isInt());
    // isInt shows the limit is sent as an integer literal, not a floating-point number.
    EXPECT_EQ ((int) body["max_tokens"], 512);

    ASSERT_TRUE (body["system"].isArray());
    ASSERT_EQ (body["system"].size(), 1);
    const auto system = body["system"][0];
    EXPECT_EQ (memberNames (system), (juce::StringArray { "type", "text", "cache_control" }));
    EXPECT_EQ (system["type"].toString(), "text");
    // The system block carries the shared prompt text exactly, with nothing added.
    EXPECT_EQ (system["text"].toString(), quenta::assistantSystemPrompt());
    EXPECT_EQ (memberNames (system["cache_control"]), juce::StringArray { "type" });
    // cache_control must hold only its type member.
    EXPECT_EQ (system["cache_control"]["type"].toString(), "ephemeral");

    ASSERT_TRUE (body["messages"].isArray());
    ASSERT_EQ (body["messages"].size(), 1);
    const auto userMessage = body["messages"][0];
    EXPECT_EQ (memberNames (userMessage), (juce::StringArray { "role", "content" }));
    EXPECT_EQ (userMessage["role"].toString(), "user");
    // The trimmed request is quoted after the track type, the current values and the Pro-mode
    // line. Compare the Easy-mode form in the AssistantUserText test below.
    EXPECT_EQ (userMessage["content"].toString(),
               "Track type: Lead Vocal\nCurrent values: Warmth 50%, Vocal 50%\nMode: Pro (apply moves directly)\n\n"
               "What the user said: \"make it warmer\"");
}

TEST (AssistantUserText, EasyViewUnknownTrackAndNoValues)
{
    // An empty track type becomes "unknown", empty values drop the Current values line entirely,
    // and false gives the Easy-mode line. Outer spaces are trimmed, but inner quotes are kept as
    // they are.
    EXPECT_EQ (PluginMicClient::userText (" less \"boomy\" ", "", "", false),
               utf8 ("Track type: unknown\nMode: Easy (advice only \xe2\x80\x94 tell the user which knob to turn)\n\n"
                     "What the user said: \"less \"boomy\"\""));
}

TEST (AssistantPromptText, OffersEveryParameterOnItsOwnLine)
{
    const auto& prompt = quenta::assistantSystemPrompt();
    EXPECT_TRUE (prompt.startsWith ("You are TAVELO"));
    EXPECT_TRUE (prompt.contains (R"x("advice": "Short plain-English description (max 8 words)")x"));
    // Each parameter must appear as a whole line of its id, the separator and its meaning. A
    // parameter added to assistantParameters is therefore required in the prompt without changing
    // this test.
    const auto lines = juce::StringArray::fromLines (prompt);
    for (const auto& parameter : quenta::assistantParameters())
        EXPECT_TRUE (lines.contains (juce::String (parameter.id) + utf8 (" \xe2\x80\x94 ") + utf8 (parameter.meaning)))
            << parameter.id;
    // Bounds the prompt length to 1800–3200 characters.
    EXPECT_GT (prompt.length(), 1800);
    EXPECT_LT (prompt.length(), 3200);
}

TEST_F (AssistantRequest, ErrorStatusFromTheServiceIsAFailure)
{
    LoopbackHttpServer server ([] (const auto&)
    {
        LoopbackHttpServer::Response response;
        // A 401 maps to the key-rejected text rather than the generic error text.
        response.status = 401;
        response.body = R"({"type": "error", "error": {"type": "authentication_error"}})";
        return response;
    });

    Answer answer;
    PluginMicClient::interpret ("warmer", "Bass", "", false, answer.completion(), server.baseUrl());
    ASSERT_TRUE (answer.wait());
    EXPECT_FALSE (answer.received->first);
    EXPECT_EQ (answer.received->second.text, PluginMicClient::keyRejectedText());
}

TEST_F (AssistantRequest, OnlyA2xxReplyIsAnAnswer)
{
    // Each status with a body that would be a good answer, and a redirect
    // that would carry the key elsewhere: only the 2xx ones count, and no
    // redirect is followed.
    const std::pair<int, const char*> cases[] {
        { 200, nullptr }, { 203, nullptr },
        { 307, "Claude error (307)" }, { 302, "Claude error (302)" },
        { 429, "Claude error (429)" }, { 500, "Claude error (500)" },
        { 401, nullptr /* key rejected */ }, { 403, nullptr },
    };
    // The statuses are 200 and 203 for success, 401 and 403 for a rejected key, and 302, 307, 429
    // and 500 for the generic error text carrying the status.
    for (const auto& [status, text] : cases)
    {
        // The structured binding is copied into a plain variable because lambdas cannot capture
        // structured bindings before C++20.
        const int code = status;
        LoopbackHttpServer server ([code] (const LoopbackHttpServer::Request&)
        {
            // Every reply carries a Location header, so the redirect statuses really do point
            // somewhere.
            auto response = LoopbackHttpServer::Response::withBody (serviceReply (R"({"advice": "Warmer"})"), code);
            response.extraHeaders.set ("Location", "/elsewhere");
            return response;
        });

        Answer answer;
        PluginMicClient::interpret ("warmer", "Bass", "", true, answer.completion(), server.baseUrl());
        ASSERT_TRUE (answer.wait()) << status;
        // Success is decided by the hundreds digit alone. For example, 203 / 100 == 2 while 307 /
        // 100 == 3.
        const bool success = status / 100 == 2;
        EXPECT_EQ (answer.received->first, success) << status;
        const auto expected = success ? juce::String ("Warmer")
                              : text != nullptr ? juce::String (text)
                                                : PluginMicClient::keyRejectedText();
        EXPECT_EQ (answer.received->second.text, expected) << status;
        // Exactly one request arrived, at the original path, so the client did not follow the
        // Location to /elsewhere.
        ASSERT_EQ (server.requests().size(), 1u) << status;
        EXPECT_EQ (server.requests()[0].path, "/v1/messages");
    }
}

TEST_F (AssistantRequest, AHeldOrDrippedReplyEndsAtTheDeadline)
{
    // The held reply is withheld for 30 s. The dripped copy has no hold but a 40 ms interval, so
    // neither can finish before the 500 ms deadline passed below.
    LoopbackHttpServer::Response held = LoopbackHttpServer::Response::withBody (serviceReply (R"({"advice": "Warmer"})"));
    held.holdMs = 30000;
    auto dripped = held;
    dripped.holdMs = 0;
    dripped.dripIntervalMs = 40;

    for (const auto& response : { held, dripped })
    {
        SCOPED_TRACE (response.holdMs > 0 ? "held" : "dripped");
        // The handler captures the loop variable by reference. It lives for the whole loop body,
        // which also bounds the server's lifetime.
        LoopbackHttpServer server ([&response] (const auto&) { return response; });

        const auto start = std::chrono::steady_clock::now();
        Answer answer;
        PluginMicClient::interpret ("warmer", "Bass", "", true, answer.completion(), server.baseUrl(), 500);
        ASSERT_TRUE (answer.wait());
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE (answer.received->first);
        EXPECT_EQ (answer.received->second.text, PluginMicClient::unreachableText());
        // A 50 ms slack below the deadline, and an upper bound far under the 30 s hold, show the
        // deadline and not the server ended the request.
        EXPECT_GE (waited, std::chrono::milliseconds (450));
        EXPECT_LT (waited, std::chrono::seconds (5));
    }
}

TEST_F (AssistantRequest, ShutDownEndsAndJoinsARequestInFlight)
{
    // Manual reset, so one signal releases the handler for good. Without a signal the handler
    // blocks for up to 20 s.
    juce::WaitableEvent release (true);
    LoopbackHttpServer server ([&release] (const auto&)
    {
        release.wait (20000);
        return LoopbackHttpServer::Response::withBody (serviceReply (R"({"advice": "Warmer"})"));
    });

    Answer answer;
    PluginMicClient::interpret ("warmer", "Bass", "", true, answer.completion(), server.baseUrl());
    // Waiting for the server to see the request ensures it is in flight when shutdown starts.
    ASSERT_TRUE (server.waitForRequests (1));
    EXPECT_EQ (quenta::BackgroundWork::getInstance()->runningCount(), 1u) << "the request is the owner's job";

    const auto start = std::chrono::steady_clock::now();
    // Deleting the singleton must end and join the running job. The time is measured before
    // release is signalled, so the server cannot have answered.
    quenta::BackgroundWork::deleteInstance();
    const auto waited = std::chrono::steady_clock::now() - start;
    // Unblocks the handler thread so the server can be destroyed at the end of the test.
    release.signal();

    EXPECT_LT (waited, std::chrono::seconds (10)) << "shut-down waited for the service";
    // getInstance creates a fresh instance after the deletion, with no jobs.
    EXPECT_EQ (quenta::BackgroundWork::getInstance()->runningCount(), 0u);
    // The cut-off request still completes, as a failure with the unreachable text.
    ASSERT_TRUE (answer.wait());
    EXPECT_FALSE (answer.received->first);
    EXPECT_EQ (answer.received->second.text, PluginMicClient::unreachableText());
}

TEST_F (AssistantRequest, NoServiceIsAFailure)
{
    // Reserve a loopback port and let it go, so nothing listens there.
    juce::String address;
    {
        LoopbackHttpServer closed ([] (const auto&) { return LoopbackHttpServer::Response {}; });
        address = closed.baseUrl();
    }

    Answer answer;
    // A refused connection ends with the same unreachable text as a timed-out one.
    PluginMicClient::interpret ("warmer", "Bass", "", true, answer.completion(), address);
    ASSERT_TRUE (answer.wait());
    EXPECT_FALSE (answer.received->first);
    EXPECT_EQ (answer.received->second.text, PluginMicClient::unreachableText());
}

TEST_F (AssistantRequest, EmptyRequestOrKeyCompletesAtOnceWithoutARequest)
{
    LoopbackHttpServer server ([] (const auto&) { return LoopbackHttpServer::Response {}; });

    Answer blank;
    PluginMicClient::interpret (" \t ", "Bass", "", true, blank.completion(), server.baseUrl());
    // A whitespace-only request completes synchronously inside interpret.
    ASSERT_TRUE (blank.received.has_value());   // no message loop needed
    EXPECT_FALSE (blank.received->first);
    EXPECT_EQ (blank.received->second.text, PluginMicClient::emptyRequestText());

    // A key of only spaces counts as no key once trimmed.
    quenta::test::writeConfig (R"({"anthropic_api_key": "   "})");
    Answer keyless;
    PluginMicClient::interpret ("warmer", "Bass", "", true, keyless.completion(), server.baseUrl());
    ASSERT_TRUE (keyless.received.has_value());
    EXPECT_FALSE (keyless.received->first);

    // Pumps until no background job remains, so any request that had been started would have
    // reached the server before the emptiness check.
    EXPECT_TRUE (quenta::test::runMessageLoopUntil ([] { return quenta::BackgroundWork::getInstance()->runningCount() == 0; }));
    EXPECT_TRUE (server.requests().empty());
}
} // namespace
