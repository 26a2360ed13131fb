#pragma once

#include "rules/StopToken.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <vector>

// Turns a spoken mix request into parameter moves by asking the language-model
// service. No instances: the request runs as a job of the background-work
// owner and the result comes back on the message thread.
class PluginMicClient
{
public:
    struct Move
    {
        juce::String param;
        juce::String direction;
        juce::String amount;
        bool absolute = false;
        // A reply that marks a move absolute but gives no value reads as 0,
        // the same number a missing "value" parses to.
        float value = 0.0f;
    };

    struct Result
    {
        std::vector<Move> moves;
        juce::String text;   // the advice on success, a failure text otherwise
    };

    // Runs on the message thread. It may run after the caller is gone, so a
    // caller that refers to itself must guard the completion.
    using Completion = std::function<void (bool ok, const Result& result)>;

    // The service users reach; there is no setting that changes it.
    static constexpr const char* serviceAddress = "https://api.anthropic.com";
    static constexpr const char* messagesPath = "/v1/messages";
    static constexpr const char* model = "claude-haiku-4-5";
    static constexpr int maxTokens = 512;
    static constexpr int connectionTimeoutMs = 30000;
    // The whole request, from connecting to the reply's last byte.
    static constexpr int requestDeadlineMs = 60000;

    // A reply is a few kilobytes a few levels deep with a few dozen values;
    // anything far beyond that is refused unread.
    static constexpr size_t maxReplyBytes = 1024 * 1024;
    static constexpr int maxReplyDepth = 32;
    static constexpr size_t maxReplyValues = 4096;

    // Returns at once. An empty request (or no key) completes at once, without
    // a request. A request not answered within `deadlineMs` (or cancelled by
    // shut-down) completes as unreachable. `address` and `deadlineMs` are seams
    // for tests, which point it at a loopback server; the window always uses
    // the defaults.
    static void interpret (const juce::String& said,
                           const juce::String& trackType,
                           const juce::String& currentValues,
                           bool proView,
                           Completion completion,
                           const juce::String& address = serviceAddress,
                           int deadlineMs = requestDeadlineMs);

    // The "user" message: track type, values line, mode, and the words said.
    static juce::String userText (const juce::String& said, const juce::String& trackType,
                                  const juce::String& currentValues, bool proView);

    // The request body as one line of JSON.
    static juce::String requestBody (const juce::String& said, const juce::String& trackType,
                                     const juce::String& currentValues, bool proView);

    // The extra request headers, in the order the service expects them.
    static juce::String requestHeaders (const juce::String& apiKey);

    struct Outcome
    {
        bool ok = false;
        Result result;
    };

    // Reads a reply of the service: its status and its whole body (empty when
    // it was not read).
    static Outcome parseReply (int status, const juce::String& body);

    // The worker thread's body: one POST without redirects, then parseReply;
    // `stop` ends the request at any moment.
    static Outcome runInterpretRequest (const juce::String& apiKey, const juce::String& body,
                                        const juce::String& address, StopToken& stop);

    // The message-thread step that hands the result to the completion.
    static void deliverInterpretResult (const Completion& completion, const Outcome& outcome);

    // Failure texts.
    static juce::String emptyRequestText();    // "Didn't catch that — try again"
    static juce::String unreachableText();     // "Can't reach Claude — check internet."
    static juce::String keyRejectedText();     // "API key rejected — check ~/.quenta/config.json"
};
