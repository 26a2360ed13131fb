#include "support/LoopbackHttpServer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <sys/socket.h>

namespace quenta::test
{
LoopbackHttpServer::LoopbackHttpServer (Handler respond)
    : juce::Thread ("LoopbackHttpServer"), handler (std::move (respond))
{
    // Up to 50 random ports from 20000 to 49999 are tried; listeningPort stays 0 if none binds.
    for (int attempt = 0; attempt < 50 && listeningPort == 0; ++attempt)
    {
        const int candidate = 20000 + juce::Random::getSystemRandom().nextInt (30000);
        if (listener.createListener (candidate, "127.0.0.1"))
            listeningPort = candidate;
    }
    jassert (listeningPort != 0);
    startThread();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    signalThreadShouldExit();
    notify(); // ends a held or dripped reply's wait
    // Closing the listener lets run() leave its wait for a connection and see the exit flag before
    // stopThread's timeout.
    listener.close();
    stopThread (loadedMachineMs);
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return received;
}

::testing::AssertionResult LoopbackHttpServer::waitForRequests (size_t count) const
{
    return waitUntil ([&] { return requests().size() >= count; },
                      [&] { return juce::String (requests().size()) + " of " + juce::String (count) + " requests arrived"; });
}

void LoopbackHttpServer::run()
{
    while (! threadShouldExit())
    {
        // Null when the wait ends without a client, as when the listener closes, and the loop then
        // rechecks the exit flag; a held reply delays the next connection.
        std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());
        if (connection == nullptr)
            continue;
        serve (*connection);
    }
}

void LoopbackHttpServer::serve (juce::StreamingSocket& connection)
{
    juce::MemoryBlock bytes;
    char chunk[4096];
    int headerEnd = -1;
    int contentLength = 0;

    // Read the head, then as much body as Content-Length announces. A head
    // whose body never comes still arrived: a client that follows a redirect
    // may send the head of the request it was making without its body.
    while (true)
    {
        // Three seconds without data, or a closed or failed read, ends the loop: with no full head
        // yet the connection is dropped unrecorded.
        if (connection.waitUntilReady (true, 3000) != 1)
        {
            if (headerEnd < 0)
                return;
            break;
        }
        const int n = connection.read (chunk, sizeof (chunk), false);
        if (n <= 0)
        {
            if (headerEnd < 0)
                return;
            break;
        }
        bytes.append (chunk, (size_t) n);

        const auto text = bytes.toString();
        if (headerEnd < 0)
        {
            // The separator is searched for in the whole buffer, so one split across two reads is
            // still found.
            headerEnd = text.indexOf ("\r\n\r\n");
            if (headerEnd >= 0)
            {
                for (auto& line : juce::StringArray::fromLines (text.substring (0, headerEnd)))
                    if (line.startsWithIgnoreCase ("content-length:"))
                        contentLength = line.fromFirstOccurrenceOf (":", false, false).trim().getIntValue();
            }
        }
        // Complete once the bytes cover the head, its four-byte separator and the body: a
        // separator at 100 with Content-Length 20 needs 124 bytes.
        if (headerEnd >= 0 && (int) bytes.getSize() >= headerEnd + 4 + contentLength)
            break;
    }

    Request request;
    request.raw = bytes.toString();
    const auto head = request.raw.substring (0, headerEnd);
    request.body = request.raw.substring (headerEnd + 4);
    auto lines = juce::StringArray::fromLines (head);
    auto requestLine = juce::StringArray::fromTokens (lines[0], " ", {});
    request.method = requestLine[0];
    request.path = requestLine[1];
    // A repeated header keeps its last value but appears in headerOrder each time; lines with no
    // name before the colon are skipped.
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto name = lines[i].upToFirstOccurrenceOf (":", false, false).trim();
        if (name.isEmpty())
            continue;
        request.headers.set (name, lines[i].fromFirstOccurrenceOf (":", false, false).trim());
        request.headerOrder.add (name);
    }

    {
        const std::lock_guard<std::mutex> guard (lock);
        // Recorded before the handler runs, so a test sees the request even while its reply is
        // held.
        received.push_back (request);
    }
    answer (connection, handler (request));
    connection.close();
}

void LoopbackHttpServer::answer (juce::StreamingSocket& connection, const Response& response)
{
    // A client that has given up closes its end: writing to it must fail,
    // not raise SIGPIPE in the test process.
    const auto send = [&connection] (const char* bytes, size_t count)
    {
        return ::send (connection.getRawSocketHandle(), bytes, count, MSG_NOSIGNAL) == (ssize_t) count;
    };

    if (response.holdMs > 0)
    {
        // Returns early on the destructor's notify, and a server shutting down then sends no
        // reply.
        wait (response.holdMs);
        if (threadShouldExit())
            return;
    }

    juce::String head;
    // The reason phrase is OK below status 400 and Error from it.
    head << "HTTP/1.1 " << response.status << " " << (response.status < 400 ? "OK" : "Error") << "\r\n"
         << "Content-Type: " << response.contentType << "\r\n";
    // With filler no Content-Length is sent, so the client reads until the connection closes.
    if (response.fillerBytes <= 0)
        head << "Content-Length: " << (int) response.body.getNumBytesAsUTF8() << "\r\n";
    for (auto& key : response.extraHeaders.getAllKeys())
        head << key << ": " << response.extraHeaders[key] << "\r\n";
    head << "Connection: close\r\n\r\n";

    const auto* body = response.body.toRawUTF8();
    const auto bodyBytes = response.body.getNumBytesAsUTF8();
    if (! send (head.toRawUTF8(), head.getNumBytesAsUTF8()))
        return;
    if (response.dripIntervalMs <= 0)
    {
        // Counted only if the whole body went out.
        if (send (body, bodyBytes))
            bodyBytesTaken += (juce::int64) bodyBytes;
        sendFiller (connection, response.fillerBytes);
        return;
    }
    // Stops at the first failed send or once the thread must exit; each byte is counted as it is
    // taken.
    for (size_t i = 0; i < bodyBytes && ! threadShouldExit(); ++i)
    {
        if (! send (body + i, 1))
            return;
        ++bodyBytesTaken;
        wait (response.dripIntervalMs);
    }
}

void LoopbackHttpServer::sendFiller (juce::StreamingSocket& connection, juce::int64 count)
{
    // Filler goes out in 64 KiB chunks of 'x', and a partial send counts only the bytes it took.
    std::vector<char> chunk (64 * 1024, 'x');
    while (count > 0 && ! threadShouldExit())
    {
        // The socket does not block: while the client's buffers are full the
        // send is retried once they drain; it fails for good once it has hung up.
        const auto size = (size_t) std::min<juce::int64> (count, (juce::int64) chunk.size());
        const auto n = ::send (connection.getRawSocketHandle(), chunk.data(), size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            connection.waitUntilReady (false, 100);
            continue;
        }
        if (n <= 0)
            return;
        bodyBytesTaken += (juce::int64) n;
        count -= (juce::int64) n;
    }
}
} // namespace quenta::test
