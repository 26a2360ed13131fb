// The analysis-service client against a loopback server: where it finds the
// address, what it sends and when, which replies it takes, and that neither a
// slow server nor a processor going away leaves anything running.
#include "rules/BrainClient.h"
#include "support/LoopbackHttpServer.h"
#include "support/ProcessorHarness.h"
#include "support/TestEnvironment.h"
#include "support/Waiting.h"

#include "chain/ParameterIds.h"
#include "rules/BackgroundWork.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using quenta::test::LoopbackHttpServer;
using Response = LoopbackHttpServer::Response;

namespace
{
// Drives BrainClient against LoopbackHttpServer instances, and against a listener that never
// accepts, to check several things: how the address is looked up from brain.json or
// TAVELO_BRAIN_URL, which replies fetch takes, how requestBrainDecision spends its attempts per
// style and instrument, and that a deadline or a destroyed processor ends the background request.
// Most tests pair requestBrainDecision with waitForRequest, so each tick's request has finished
// before the next tick reads its result. faderTwo is the usual good reply, and its 2 dB fader is
// the sign that a reply was taken.
const char* faderTwo = R"({"gain": {"faderDb": 2}})";

// Builds a reply with the given body and status, 200 unless told otherwise; tests then adjust
// holdMs, dripIntervalMs or extraHeaders on the copy.
Response answer (const char* body, int status = 200)
{
    return Response::withBody (body, status);
}

// Features that carry only a detected instrument, which is enough for the client's
// style-and-instrument key and for the request's instrument member.
TrackFeatures featuresOf (const char* instrument)
{
    TrackFeatures features;
    features.detectedInstrument = instrument;
    return features;
}

// Reduces a reply to its fader so that runs of ticks compare as plain numbers. A null reply reads
// as -999, which no taken reply can equal, because parsing clamps faders to -12..9 dB as
// BrainReplyTest expects.
double faderOf (const std::shared_ptr<const BrainClient::Blob>& reply)
{
    return reply != nullptr ? reply->gain.faderDb : -999.0;
}

// Scans the names of this process's threads under /proc/self/task, trimming the newline that comm
// ends with. The search is not recursive, since each task is one directory.
bool threadNamed (const juce::String& name)
{
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == name)
            return true;
    return false;
}

// A listener whose queue of connections waiting to be accepted is full, so
// the system drops the first packet of every new one: connecting to it hangs,
// as it does to an address where nothing answers at all.
class UnacceptingListener
{
public:
    // Binds a loopback port the system picks, listens with a backlog of 0, and reads the port back
    // with getsockname. If any step fails, port stays 0 and connectingHangs reports false, so the
    // test using the listener stops at its assertion instead of running against nothing.
    UnacceptingListener()
    {
        listening = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        if (::bind (listening, reinterpret_cast<sockaddr*> (&address), length) != 0 || ::listen (listening, 0) != 0
            || ::getsockname (listening, reinterpret_cast<sockaddr*> (&address), &length) != 0)
            return;
        port = ntohs (address.sin_port);

        // A queue of none still takes one; the second waits already.
        for (int i = 0; i < 2; ++i)
            fillers.push_back (startConnecting());
    }

    // Nothing is ever accepted, so the only descriptors to close are the two filler connections
    // and the listener.
    ~UnacceptingListener()
    {
        for (const int socket : fillers)
            ::close (socket);
        ::close (listening);
    }

    juce::String baseUrl() const { return "http://127.0.0.1:" + juce::String (port); }

    // Whether one more connection stays unanswered for a while.
    bool connectingHangs() const
    {
        // A non-blocking connect becomes writable once its handshake completes or fails, so zero
        // ready descriptors after 300 ms means the connection got no answer at all.
        const int socket = startConnecting();
        pollfd connected { socket, POLLOUT, 0 };
        // The port != 0 check makes a listener whose setup failed count as not hanging.
        const bool hangs = port != 0 && ::poll (&connected, 1, 300) == 0;
        ::close (socket);
        return hangs;
    }

private:
    // Starts a non-blocking connect and returns without waiting; the result of connect is ignored
    // because an in-progress connect is the expected outcome.
    int startConnecting() const
    {
        const int socket = ::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = htons ((uint16_t) port);
        ::connect (socket, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        return socket;
    }

    // listening is the bound socket, port its assigned number (0 after a failed setup), and
    // fillers the two half-open connections that fill the backlog.
    int listening = -1;
    int port = 0;
    std::vector<int> fillers;
};

// Clears the sandbox data folder and TAVELO_BRAIN_URL both before and after each test, so the only
// address any client sees is the one the test itself provides.
class BrainClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        quenta::test::clearDataFolder();
        ::unsetenv ("TAVELO_BRAIN_URL");
    }

    void TearDown() override
    {
        quenta::test::clearDataFolder();
        ::unsetenv ("TAVELO_BRAIN_URL");
    }

    // Where a user puts the address.
    static void writeAddress (const juce::String& address)
    {
        // The address is spliced into the JSON unescaped, so callers must pass text that stays
        // valid inside a JSON string; createDirectory makes sure the folder exists before the file
        // is written.
        const auto folder = quenta::test::sandboxDataFolder();
        folder.createDirectory();
        folder.getChildFile ("brain.json").replaceWithText (R"({"url": ")" + address + R"("})");
    }

    // With the environment unset by SetUp, deleting brain.json leaves the client's next lookup
    // with no address.
    static void removeAddress() { quenta::test::sandboxDataFolder().getChildFile ("brain.json").deleteFile(); }

    // One tick's request step, then a wait for the request it started, as the
    // offline renderer waits before its next tick.
    static std::shared_ptr<const BrainClient::Blob> tick (BrainClient& client, const char* style = "smooth",
                                                          const char* instrument = "bass")
    {
        // The returned reply is the one the client holds as this tick starts, not the answer to
        // the request it just started; that answer only shows on the following tick.
        auto reply = client.requestBrainDecision (style, "Bass DI", featuresOf (instrument));
        client.waitForRequest();
        return reply;
    }
};
} // namespace

// Calls fetch directly, so configure and attempt counting play no part, once per case against a
// fresh server. Only a 2xx status with a whole JSON object under a megabyte and no error member
// yields a Blob. No redirect is followed, which the elsewhere server checks by staying unasked.
TEST_F (BrainClientTest, OnlyAWhole2xxReplyWithinAMegabyteIsTaken)
{
    LoopbackHttpServer elsewhere ([] (const auto&) { return answer (faderTwo); });
    // Each redirect points at a live server that would answer faderTwo, so following it would turn
    // the case into a taken reply and leave a request on elsewhere.
    const auto redirect = [&elsewhere] (int status)
    {
        auto response = answer ("", status);
        response.extraHeaders.set ("Location", elsewhere.baseUrl() + "/decide");
        return response;
    };
    // An otherwise good object padded to two megabytes, past the one-megabyte reply limit.
    auto oversize = answer ("");
    oversize.body = R"({"gain": {"faderDb": 2}, "pad": ")" + juce::String::repeatedString ("x", 2 * 1024 * 1024) + "\"}";
    // Held for 100 ms, well inside the deadline, to show that delay alone does not cost a reply.
    auto slowButInTime = answer (faderTwo);
    slowButInTime.holdMs = 100;

    struct Case
    {
        const char* what;
        Response response;
        bool taken;
    };
    const Case cases[] {
        { "a reply", answer (faderTwo), true },
        { "a reply of 201", answer (faderTwo, 201), true },
        { "a reply that takes a moment", slowButInTime, true },
        { "a server error with an object", answer (faderTwo, 500), false },
        { "not found with an object", answer (faderTwo, 404), false },
        { "a temporary redirect to another port", redirect (307), false },
        { "a redirect that is found elsewhere", redirect (302), false },
        { "a redirect that moved for good", redirect (301), false },
        { "a redirect to see other", redirect (303), false },
        { "a permanent redirect", redirect (308), false },
        { "two megabytes", oversize, false },
        { "an error member", answer (R"({"error": "overloaded"})"), false },
        { "no content", answer ("", 204), false },
        { "an empty body", answer (""), false },
        { "a web page", answer ("<html>hello</html>"), false },
    };

    // One body serves every case, so the request each server records can be compared with it byte
    // for byte.
    const auto body = BrainClient::buildRequest ("smooth", "Bass DI", "id", featuresOf ("bass"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LoopbackHttpServer server ([&c] (const auto&) { return c.response; });
        StopToken stop;
        // The StopToken is never signalled here, so only the server's answer decides the outcome.
        const auto reply = BrainClient::fetch (server.baseUrl() + BrainClient::decidePath, body, stop);
        EXPECT_EQ (reply != nullptr, c.taken);
        if (reply != nullptr)
        {
            EXPECT_EQ (reply->gain.faderDb, 2.0);
        }

        const auto requests = server.requests();
        // Exactly one request per case: a refused reply is not retried and a redirect is not
        // followed.
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_EQ (requests[0].method, "POST");
        EXPECT_EQ (requests[0].path, "/decide");
        EXPECT_EQ (requests[0].headers["Content-Type"], "application/json");
        EXPECT_EQ (requests[0].body.toStdString(), body);
    }
    EXPECT_TRUE (elsewhere.requests().empty()) << "the measurements went where the user never pointed them";

    // Nothing listening: no reply, at once.
    StopToken stop;
    // Relies on port 1 being closed, so the connection is refused rather than left hanging; the 3
    // s bound checks that a refusal ends fetch promptly.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ (BrainClient::fetch ("http://127.0.0.1:1/decide", body, stop), nullptr);
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (3));
}

// A configured client with a 500 ms deadline faces a reply held for 30 s and one sent a few bytes
// at a time. In both cases the request must end between 450 ms and 500 ms plus stopGraceMs after
// it starts, and whatever arrived must not become a reply.
TEST_F (BrainClientTest, AHeldOrDrippedReplyEndsAtTheDeadline)
{
    auto held = answer (faderTwo);
    held.holdMs = 30000;
    auto dripped = answer (R"({"gain": {"faderDb": 2}, "comp": {"ratio": 3, "attackMs": 10, "releaseMs": 100}})");
    dripped.dripIntervalMs = 40; // about 100 bytes a second: slower than any deadline allows, fast enough for curl's own limit

    for (const auto& response : { held, dripped })
    {
        SCOPED_TRACE (response.holdMs > 0 ? "held" : "dripped");
        LoopbackHttpServer server ([&response] (const auto&) { return response; });
        writeAddress (server.baseUrl());
        BrainClient client;
        client.deadlineMs = 500;
        client.configure();

        const auto start = std::chrono::steady_clock::now();
        // The first call only starts the request, so it returns null with inFlight set.
        EXPECT_EQ (client.requestBrainDecision ("smooth", "Bass DI", featuresOf ("bass")), nullptr);
        EXPECT_TRUE (client.exchange->inFlight.load());
        client.waitForRequest();
        const auto waited = std::chrono::steady_clock::now() - start;

        EXPECT_FALSE (client.exchange->inFlight.load());
        EXPECT_GE (waited, std::chrono::milliseconds (450));
        // The upper bound allows stopGraceMs beyond the deadline for the stopped request to
        // return.
        EXPECT_LT (waited, std::chrono::milliseconds (500 + BrainClient::stopGraceMs));
        // With no attempts left, this call starts no new request, so its null result can only mean
        // the cut-off exchange left no reply.
        client.attemptsLeft = 0;
        EXPECT_EQ (client.requestBrainDecision ("smooth", "Bass DI", featuresOf ("bass")), nullptr) << "a cut-off reply is none";
    }
}

// Counts server requests over runs of ticks. Each new style-and-instrument key allows
// attemptsPerKey requests, sent one at a time, and ticks after that send nothing. The address is
// written with a trailing double slash to check that it is stripped before decidePath is appended.
TEST_F (BrainClientTest, SixRequestsPerStyleAndInstrumentOneAtATime)
{
    LoopbackHttpServer server ([] (const auto&) { return answer (faderTwo); });
    writeAddress (server.baseUrl() + "//");
    BrainClient client;
    client.installId = "0123abcd";
    client.configure();
    ASSERT_TRUE (client.enabled);
    EXPECT_EQ (client.url, server.baseUrl());

    // Runs count ticks and returns the server's running total, so each expectation below is
    // cumulative.
    const auto ticks = [&] (const char* style, const char* instrument, int count)
    {
        for (int i = 0; i < count; ++i)
            tick (client, style, instrument);
        return server.requests().size();
    };

    // The six go out one after another although the first already answered;
    // the address looked up again every eighth tick starts nothing new.
    EXPECT_EQ (ticks ("smooth", "bass", 20), 6u);
    EXPECT_EQ (ticks ("bright", "bass", 3), 9u) << "another engineer starts a new series";
    // The bright|bass series already spent 3 of its 6 attempts, so ten more ticks add only 3, from
    // 9 to 12.
    EXPECT_EQ (ticks ("bright", "bass", 10), 12u);
    EXPECT_EQ (ticks ("bright", "keys", 10), 18u) << "another instrument starts a new series";
    EXPECT_EQ (ticks ("smooth", "bass", 10), 24u) << "a key seen before counts as new once another came between";
    client.attemptsLeft = BrainClient::attemptsPerKey; // what a mix reset does
    // Refilling attemptsLeft without changing the key gives exactly six more requests, from 24 to
    // 30.
    EXPECT_EQ (ticks ("smooth", "bass", 10), 30u);

    // Every request carries the installId set before configure and the track name that tick
    // passes.
    for (const auto& request : server.requests())
    {
        EXPECT_EQ (request.path, "/decide") << "the address's trailing slashes are dropped";
        const auto body = nlohmann::json::parse (request.body.toStdString());
        EXPECT_EQ (body["installId"], "0123abcd");
        EXPECT_EQ (body["filename"], "Bass DI");
    }
    // The last request belongs to the final smooth|bass series.
    const auto last = nlohmann::json::parse (server.requests().back().body.toStdString());
    EXPECT_EQ (last["style"], "smooth");
    EXPECT_EQ (last["instrument"], "bass");
}

TEST_F (BrainClientTest, AReplyIsTakenOnTheNextTickAndKeptUntilANewerOne)
{
    // Every refused reply spends an attempt and leaves the one in use.
    const std::vector<Response> answers { answer (faderTwo),
                                          answer (R"({"error": "busy", "gain": {"faderDb": 9}})"),
                                          answer (R"({"gain": {"faderDb": 5}})", 500),
                                          answer ("not json"),
                                          answer (R"({"gain": {"faderDb": 3}})") };
    size_t next = 0;
    // std::min holds every request past the fifth on the last answer, the 3 dB reply.
    LoopbackHttpServer server ([&] (const auto&) { return answers[std::min (next++, answers.size() - 1)]; });
    writeAddress (server.baseUrl());
    BrainClient client;
    client.configure();

    std::vector<double> faders;
    for (int i = 0; i < 6; ++i)
        faders.push_back (faderOf (tick (client)));
    // Tick 1 has no reply yet, so it reads -999. Tick 2 takes the 2 dB reply. Ticks 3 to 5 take
    // the error, the 500 and the non-JSON answer, each refused, so 2.0 stays in use. Tick 6 takes
    // 3 dB.
    EXPECT_EQ (faders, (std::vector<double> { -999.0, 2.0, 2.0, 2.0, 2.0, 3.0 }));

    // A new instrument starts a new series but keeps the reply meanwhile.
    EXPECT_EQ (faderOf (tick (client, "smooth", "keys")), 3.0);
}

// A reply that lands while the client is disabled must not be used then, yet it becomes current
// once the address returns.
TEST_F (BrainClientTest, AReplyThatArrivesWhileDisabledIsTakenWhenEnabledAgain)
{
    auto late = answer (R"({"gain": {"faderDb": 4}})");
    // Held for 300 ms, so the address can be removed and looked up again while the request is
    // still out.
    late.holdMs = 300;
    LoopbackHttpServer server ([&late] (const auto&) { return late; });
    writeAddress (server.baseUrl());
    BrainClient client;
    client.configure();

    EXPECT_EQ (client.requestBrainDecision ("smooth", "Bass DI", featuresOf ("bass")), nullptr);
    ASSERT_TRUE (client.exchange->inFlight.load());

    // The address goes while the request runs; the next lookup disables the client.
    removeAddress();
    // Setting configureTick to 7 makes the next requestBrainDecision look the address up again, as
    // the eighth tick of the cycle would, without seven ticks in between.
    client.configureTick = 7;
    EXPECT_EQ (client.requestBrainDecision ("smooth", "Bass DI", featuresOf ("bass")), nullptr);
    EXPECT_FALSE (client.enabled);
    client.waitForRequest();
    // Waiting first ensures the held reply has arrived before this tick, so the null result shows
    // it is held back rather than not yet here.
    EXPECT_EQ (tick (client), nullptr) << "a disabled client uses no reply";
    EXPECT_EQ (client.current, nullptr);

    writeAddress (server.baseUrl());
    // The same shortcut makes this tick's lookup find the restored address.
    client.configureTick = 7;
    EXPECT_EQ (faderOf (tick (client)), 4.0) << "the reply that came meanwhile is taken as the client comes back";
}

// Unlike the previous test, the reply here is already in use when the client is disabled, and it
// must be dropped. After the address returns, the service sends only errors, so over eight ticks
// nothing may bring the dropped 2 dB reply back.
TEST_F (BrainClientTest, AReplyInUseIsDroppedWhileDisabledAndDoesNotComeBack)
{
    // The service answers once, and then only with errors.
    std::atomic<int> asked { 0 };
    // Only the first request gets faderTwo; every later one gets an error member.
    LoopbackHttpServer server ([&asked] (const auto&) { return asked++ == 0 ? answer (faderTwo) : answer (R"({"error": "busy"})"); });
    writeAddress (server.baseUrl());
    BrainClient client;
    client.configure();
    // The first tick starts the request; the second takes its reply.
    tick (client);
    ASSERT_EQ (faderOf (tick (client)), 2.0);

    removeAddress();
    client.configureTick = 7;
    EXPECT_EQ (tick (client), nullptr) << "a disabled client uses no reply";

    writeAddress (server.baseUrl());
    client.configureTick = 7;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (tick (client), nullptr) << "tick " << i << " after the address came back: the old reply is in use again";
    // Shows that the null results follow real requests that were refused, not a client that
    // stopped asking.
    EXPECT_GT (asked.load(), 1) << "the client asked again and was refused";
}

TEST_F (BrainClientTest, AServiceThatTakesNoConnectionIsLeftAtTheDeadline)
{
    UnacceptingListener listener;
    // Guards the premise: if the system accepted the connection after all, the deadline check
    // below would prove nothing.
    ASSERT_TRUE (listener.connectingHangs()) << "the system took the connection after all";
    writeAddress (listener.baseUrl());
    BrainClient client;
    client.deadlineMs = 2000;
    client.configure();

    const auto start = std::chrono::steady_clock::now();
    client.requestBrainDecision ("smooth", "Bass DI", featuresOf ("bass"));
    ASSERT_TRUE (client.exchange->inFlight.load());
    // The test expects waitForRequest to return true when the request ran into the deadline.
    EXPECT_TRUE (client.waitForRequest()) << "a service that kept the request waiting this long did not answer in time";
    // 1900 ms rather than 2000 allows for timer slack while still showing that connecting was not
    // given up early.
    EXPECT_GE (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (1900))
        << "connecting went on until the request's deadline";
    EXPECT_NE (client.exchange->lastFailure.load(), quenta::HttpReply::Failure::none);
}

// The web stream's own time-out ends a connection that carries less than 100
// bytes a second for as long, which a service still working on its answer
// does: one shorter than the deadline cut a service answering after 8 s of
// the 10 s the renderer waits for as one that did not answer in time.
TEST (BrainClientRequest, OnlyTheDeadlineEndsASlowExchange)
{
    // For each deadline, including the 10000 ms default pinned below, the request built must give
    // the stream a connection time-out of at least that deadline.
    for (const int deadlineMs : { 500, 2000, BrainClient::defaultDeadlineMs, 60000 })
    {
        const auto request = BrainClient::requestFor ("http://127.0.0.1:1/decide", "{}", deadlineMs);
        EXPECT_GE (request.connectionTimeoutMs, deadlineMs);
    }
    EXPECT_EQ (BrainClient::defaultDeadlineMs, 10000) << "the time the README gives";
}

// Each case sets up brain.json, or a folder in its place, and the environment variable, then
// checks lookUpAddress, enabled and addressProblem. A JSON object with a string url decides the
// address, even when that url is blank. Non-JSON, a missing url, a non-string url and a folder all
// fall back to the environment. Blanks and trailing slashes are stripped. Other schemes, a missing
// scheme, spaces and line breaks are refused, while a scheme in capitals is accepted.
TEST_F (BrainClientTest, TheAddressComesFromBrainJsonElseTheEnvironment)
{
    struct Case
    {
        const char* what;
        const char* file;        // brain.json's text, or none
        const char* environment; // TAVELO_BRAIN_URL, or unset
        const char* address;
        bool folder = false;     // a folder where brain.json would be
        bool refused = false;    // found, but not an address the client asks
        // why is appended to the shown address to form the expected addressProblem text; for
        // refused spaces and line breaks the address is quoted first.
        const char* why = " is not an http or https address";
    };
    const char* env = "http://127.0.0.1:9000";
    const Case cases[] {
        { "neither", nullptr, nullptr, "" },
        { "the environment", nullptr, env, env },
        { "blanks and trailing slashes", nullptr, "  http://127.0.0.1:9000/// \n", env },
        { "only slashes", nullptr, "//", "" },
        { "blanks between trailing slashes", nullptr, "http://127.0.0.1:9000/ / \t//", env },
        { "brain.json first", R"({"url": "http://127.0.0.1:1/"})", env, "http://127.0.0.1:1" },
        { "brain.json without a url", R"({"address": "http://127.0.0.1:1"})", env, env },
        { "a blank url: brain.json has a say, and it is none", R"({"url": "   "})", env, "" },
        { "a url that is no text", R"({"url": 8080})", env, env },
        { "brain.json that is no JSON", "url = http://127.0.0.1:1", env, env },
        { "brain.json that is no object", R"(["http://127.0.0.1:1"])", nullptr, "" },
        { "a folder named brain.json", nullptr, env, env, true },
        { "a file", R"({"url": "file:///dev/zero#"})", env, "file:///dev/zero#", false, true },
        { "no scheme", nullptr, "127.0.0.1:9000", "127.0.0.1:9000", false, true },
        { "another scheme", nullptr, "ftp://127.0.0.1:9000", "ftp://127.0.0.1:9000", false, true },
        // The web stream sends nothing for these, and says nothing.
        { "a space", R"({"url": "http://127.0.0.1:9000/de cide"})", nullptr, "http://127.0.0.1:9000/de cide", false, true,
          " is refused: an address holds no space or line break" },
        { "a line break", R"({"url": "http://127.0.0.1:9000\n/x"})", nullptr, "http://127.0.0.1:9000\n/x", false, true,
          " is refused: an address holds no space or line break" },
        { "a scheme in capitals", nullptr, "HTTPS://127.0.0.1:9000", "HTTPS://127.0.0.1:9000" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        quenta::test::clearDataFolder();
        if (c.folder)
            quenta::test::sandboxDataFolder().getChildFile ("brain.json").createDirectory();
        else if (c.file != nullptr)
        {
            quenta::test::sandboxDataFolder().createDirectory();
            quenta::test::sandboxDataFolder().getChildFile ("brain.json").replaceWithText (c.file);
        }
        if (c.environment != nullptr)
            ::setenv ("TAVELO_BRAIN_URL", c.environment, 1);
        else
            ::unsetenv ("TAVELO_BRAIN_URL");

        EXPECT_EQ (BrainClient::lookUpAddress(), c.address);
        BrainClient client;
        client.configure();
        // Enabled only for an address that is non-empty and not refused.
        EXPECT_EQ (client.enabled, juce::String (c.address).isNotEmpty() && ! c.refused);
        // The expected message shows a line break as a backslash and n, keeping the problem text
        // on one line.
        const auto shown = juce::String (c.address).replace ("\n", "\\n");
        EXPECT_EQ (client.addressProblem(), c.refused ? (juce::String (c.why).startsWith (" is refused") ? shown.quoted() : shown) + c.why : "");
    }

    // Only a new address starts a new series of requests.
    BrainClient client;
    ::setenv ("TAVELO_BRAIN_URL", env, 1);
    // Configuring again with the same address keeps requestKey; a different address clears it, so
    // the new service gets a fresh series.
    client.configure();
    client.requestKey = "smooth|bass";
    client.configure();
    EXPECT_EQ (client.requestKey, "smooth|bass");
    ::setenv ("TAVELO_BRAIN_URL", "http://127.0.0.1:9001", 1);
    client.configure();
    EXPECT_EQ (client.requestKey, "");
}

// A processor with no address sends nothing over 12 ticks. Once brain.json gains an address, a
// request must go out within 8 ticks, because the address is looked up every eighth tick. The
// request carries the track name, the instrument detected from it and a 32-character installId.
// Its reply sets the rule engine's fader from the following tick.
TEST_F (BrainClientTest, AProcessorAsksWithinEightTicksOfBrainJsonGainingAnAddress)
{
    LoopbackHttpServer server ([] (const auto&) { return answer (faderTwo); });
    quenta::test::ProcessorHarness h;
    juce::AudioProcessor::TrackProperties properties;
    properties.name = "Bass DI";
    h.processor.updateTrackProperties (properties);

    for (int i = 0; i < 12; ++i)
        h.processor.timerCallback();
    EXPECT_TRUE (server.requests().empty()) << "no address, no request";

    writeAddress (server.baseUrl() + "/");
    int ticks = 0;
    // Capped at 20 passes so a broken lookup fails the check instead of looping forever; each pass
    // waits so the server has logged any request before the loop condition is read.
    while (server.requests().empty() && ticks < 20)
    {
        h.processor.timerCallback();
        h.processor.engine().brain.waitForRequest();
        ++ticks;
    }
    EXPECT_LE (ticks, 8);
    ASSERT_FALSE (server.requests().empty());
    const auto body = nlohmann::json::parse (server.requests()[0].body.toStdString());
    EXPECT_EQ (body["filename"], "Bass DI");
    EXPECT_EQ (body["instrument"], "bass");
    EXPECT_EQ (body["installId"].get<std::string>().size(), 32u);

    // The reply is in use from the next tick on.
    h.processor.timerCallback();
    EXPECT_EQ (h.processor.engine().ruleEngine.state.mapPlan.faderDb, 2.0);
}

TEST_F (BrainClientTest, AMasterBusNeverAsks)
{
    LoopbackHttpServer server ([] (const auto&) { return answer (faderTwo); });
    writeAddress (server.baseUrl());
    quenta::test::ProcessorHarness h;
    // With ParamId::mode at 1.0, twenty ticks, enough for more than two lookups, send nothing to a
    // server that would answer.
    h.setParameter (ParamId::mode, 1.0f);
    for (int i = 0; i < 20; ++i)
        h.processor.timerCallback();
    EXPECT_TRUE (server.requests().empty());
}

TEST_F (BrainClientTest, DestroyingAProcessorWithARequestInFlightLeavesNoThread)
{
    // The 60 s hold keeps the request in flight while the harness goes out of scope. After that,
    // waitUntil polls until BackgroundWork runs no jobs and no thread named quenta-brain or
    // quenta-deadline remains, and its second function describes what is left for the failure
    // message.
    auto held = answer (faderTwo);
    held.holdMs = 60000;
    LoopbackHttpServer server ([&held] (const auto&) { return held; });
    writeAddress (server.baseUrl());

    {
        quenta::test::ProcessorHarness h;
        h.processor.timerCallback();
        // Waiting until the server has seen the request ensures the processor is destroyed
        // mid-exchange, not before the request starts.
        ASSERT_TRUE (server.waitForRequests (1));
        EXPECT_TRUE (h.processor.engine().brain.exchange->inFlight.load());
    }

    EXPECT_TRUE (quenta::test::waitUntil (
        [] {
            return quenta::BackgroundWork::getInstance()->runningCount() == 0 && ! threadNamed ("quenta-brain")
                && ! threadNamed ("quenta-deadline");
        },
        [] {
            return juce::String (quenta::BackgroundWork::getInstance()->runningCount()) + " jobs running, "
                 + (threadNamed ("quenta-brain") ? "a request thread, " : "") + (threadNamed ("quenta-deadline") ? "a deadline watcher" : "");
        }))
        << "the request of a processor that is gone still runs";
}

// Feeds a processor a reply of huge, negative, infinite-as-text, NaN-as-text and mistyped values
// for eight ticks. Every output sample must stay finite, and the trim clamped from 1e308 to 24 dB
// shows the reply was really in use.
TEST_F (BrainClientTest, AReplyOfExtremesLeavesTheChainFinite)
{
    LoopbackHttpServer server ([] (const auto&) {
        return answer (R"({"gain": {"fileGainDb": 1e308, "faderDb": "1e999", "faderTarget": -1e308},
                           "eq": [{"kind": "cut", "freqHz": 1e308, "gainDb": -1e308, "q": "nan"},
                                  {"kind": "air", "freqHz": -1, "gainDb": 1e308},
                                  {"kind": "pultec", "freqHz": 0, "boostDb": 1e308},
                                  {"kind": "hpf", "freqHz": 1e-300}],
                           "comp": {"ratio": 1e308, "attackMs": -1e308, "releaseMs": 0, "thresholdDb": 1e308, "targetGrDb": 1e308, "mixPct": -5},
                           "sends": {"reverbOn": true, "reverbSendDb": 1e308, "delayOn": 1, "delaySendDb": "inf"},
                           "deess": {"active": true, "frequencyHz": 1e308, "thresholdDb": -1e308, "ratio": 0, "rangeDb": 1e308},
                           "transient": {"active": true, "attack": 1e308},
                           "vocalChain": {"warmth": true, "eq": [{"kind": "cut", "freqHz": 1e308, "gainDb": 1e308}]}})");
    });
    writeAddress (server.baseUrl());
    quenta::test::ProcessorHarness h;

    // A half-amplitude sine on 2 channels of 48000 samples.
    const auto input = quenta::test::ProcessorHarness::signal (2, 48000, [] (int, int i) { return 0.5f * std::sin (0.05f * (float) i); });
    for (int i = 0; i < 8; ++i)
    {
        h.processor.timerCallback();
        h.processor.engine().brain.waitForRequest();
        const auto output = h.run (input);
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < output.getNumSamples(); ++s)
                ASSERT_TRUE (std::isfinite (output.getSample (ch, s))) << "tick " << i;
    }
    ASSERT_NE (h.processor.engine().brain.current, nullptr);
    EXPECT_EQ (h.processor.engine().ruleEngine.state.mapPlan.fileGainDb, 24.0);
}

// In a forked child that may create no threads, each of two attempts must spend one of
// attemptsPerKey and leave nothing in flight. The child exits 2 if it could not be limited, 1 if a
// check failed and 0 otherwise.
TEST_F (BrainClientTest, AnAttemptWithNoThreadToRunItIsSpentAndLeavesNothingInFlight)
{
#if defined(__has_feature)
 #if __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the thread sanitizer cannot start threads in a child of a threaded process";
 #endif
#endif
    BrainClient client;
    client.url = "http://127.0.0.1:1";
    client.enabled = true;

    // A child process makes the attempt where no thread may be made; joining
    // there a job's thread the child never had would hang it, so none is left.
    ASSERT_EQ (quenta::BackgroundWork::getInstance()->runningCount(), 0u);
    const pid_t child = ::fork();
    ASSERT_NE (child, -1);
    if (child == 0)
    {
        // A user with no process to spare may make no thread.
        const rlimit none { 0, 0 };
        // RLIMIT_NPROC does not bind root, so a root child first switches user; then a process
        // limit of zero makes any new thread fail.
        if ((::geteuid() == 0 && ::setuid (65534) != 0) || ::setrlimit (RLIMIT_NPROC, &none) != 0)
            ::_exit (2);

        // The child ends with _exit, so it runs none of the test teardown or static destructors it
        // copied from the parent.
        bool ok = true;
        for (int attempt = 1; attempt <= 2; ++attempt)
        {
            client.requestBrainDecision ("smooth", "Bass DI", featuresOf ("bass"));
            // ok stays true only if each attempt leaves nothing in flight and lowers attemptsLeft
            // by exactly one.
            ok = ok && ! client.exchange->inFlight.load() && client.attemptsLeft == BrainClient::attemptsPerKey - attempt;
        }
        ::_exit (ok ? 0 : 1);
    }

    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    ASSERT_NE (WEXITSTATUS (status), 2) << "the child could not be kept from making threads";
    EXPECT_EQ (WEXITSTATUS (status), 0) << "an attempt that started no thread left the client waiting for it";
}

TEST_F (BrainClientTest, AMixResetStartsANewSeries)
{
    LoopbackHttpServer server ([] (const auto&) { return answer (faderTwo); });
    writeAddress (server.baseUrl());
    quenta::test::ProcessorHarness h;
    const auto ticks = [&] (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            h.processor.timerCallback();
            h.processor.engine().brain.waitForRequest();
        }
        return server.requests().size();
    };

    EXPECT_EQ (ticks (12), 6u);
    h.processor.resetMixState();
    EXPECT_EQ (ticks (12), 12u);
}
