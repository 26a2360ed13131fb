#pragma once

#include "support/Waiting.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace quenta::test
{
// A one-connection-at-a-time HTTP/1.1 server on 127.0.0.1 for tests: answers
// every request through `respond` (one whose announced body never comes with
// what came of it) and keeps the raw bytes of what it received.
class LoopbackHttpServer : private juce::Thread
{
public:
    struct Request
    {
        juce::String method, path;
        juce::StringPairArray headers;   // names as sent
        juce::StringArray headerOrder;   // names in the order they arrived
        juce::String body;
        juce::String raw;
    };

    struct Response
    {
        int status = 200;
        juce::String body;
        juce::String contentType = "application/json";
        juce::StringPairArray extraHeaders;

        // A server that is slow on purpose: it waits this long before it
        // answers at all, and then sends the body a byte at a time this far
        // apart. Shutting the server down ends either wait.
        int holdMs = 0;
        int dripIntervalMs = 0;

        // A reply larger than any client takes: after the body, this many
        // bytes more of filler, sent as fast as the client reads them and
        // without a Content-Length, so only the connection's end ends it.
        // Sending stops when the client hangs up.
        juce::int64 fillerBytes = 0;

        static Response withBody (const juce::String& text, int statusCode = 200)
        {
            Response response;
            response.status = statusCode;
            response.body = text;
            return response;
        }
    };

    using Handler = std::function<Response (const Request&)>;

    explicit LoopbackHttpServer (Handler respond);
    ~LoopbackHttpServer() override;

    int port() const { return listeningPort; }
    juce::String baseUrl() const { return "http://127.0.0.1:" + juce::String (listeningPort); }

    std::vector<Request> requests() const;
    // Waits until at least `count` requests arrived.
    ::testing::AssertionResult waitForRequests (size_t count) const;

    // Bytes of reply bodies (filler included) the clients have taken so far,
    // as far as the socket accepted them.
    juce::int64 bodyBytesSent() const { return bodyBytesTaken.load(); }

private:
    void run() override;
    void serve (juce::StreamingSocket& connection);
    void answer (juce::StreamingSocket& connection, const Response& response);
    void sendFiller (juce::StreamingSocket& connection, juce::int64 count);

    Handler handler;
    juce::StreamingSocket listener;
    int listeningPort = 0;
    mutable std::mutex lock;
    std::vector<Request> received;
    std::atomic<juce::int64> bodyBytesTaken { 0 };
};
} // namespace quenta::test
