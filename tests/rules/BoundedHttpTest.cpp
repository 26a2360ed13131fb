// One HTTP exchange as every client of the plug-in makes it: which addresses
// are asked at all, and how far a reply past the bound is read.
#include "rules/BoundedHttp.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using quenta::test::LoopbackHttpServer;

namespace
{
quenta::HttpReply fetch (const juce::String& address, std::size_t maxReplyBytes)
{
    quenta::HttpRequest request;
    request.address = address;
    request.maxReplyBytes = maxReplyBytes;
    StopToken stop;
    return quenta::fetchWithin (request, stop);
}
} // namespace

TEST (BoundedHttp, OnlyHttpAndHttpsAddressesAreAsked)
{
    const char* good = R"({"ok": true})";
    LoopbackHttpServer server ([good] (const auto&) { return LoopbackHttpServer::Response::withBody (good); });
    const auto hostAndPort = "127.0.0.1:" + juce::String (server.port());

    // What a file:// address would read, were it opened.
    const auto file = quenta::test::freshScratchFolder ("addresses").getChildFile ("reply.json");
    ASSERT_TRUE (file.replaceWithText (good));

    struct Case
    {
        const char* what;
        juce::String address;
        bool asked;
    };
    const Case cases[] {
        { "http", server.baseUrl() + "/decide", true },
        { "a scheme in capitals", "HTTP://" + hostAndPort + "/decide", true },
        { "no scheme", hostAndPort + "/decide", false },
        { "a file", "file://" + file.getFullPathName(), false },
        { "a file, the path's rest a fragment", "file://" + file.getFullPathName() + "#/decide", false },
        { "another scheme carrying an HTTP request", "gopher://" + hostAndPort + "/_GET%20/decide%20HTTP/1.1%0D%0A%0D%0A", false },
        { "a scheme with no host", "http://", false },
        { "nothing", "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = server.requests().size();
        const auto reply = fetch (c.address, 1024);
        if (c.asked)
        {
            EXPECT_EQ (reply.failure, quenta::HttpReply::Failure::none);
            EXPECT_EQ (reply.body, good);
        }
        else
        {
            EXPECT_EQ (reply.failure, quenta::HttpReply::Failure::refused);
            EXPECT_TRUE (reply.body.empty());
        }
        EXPECT_EQ (server.requests().size() - before, c.asked ? 1u : 0u);
    }
}

TEST (BoundedHttp, AReplyWithoutEndIsLeftUnreadPastTheBound)
{
    // Half a gigabyte after the opening of a body: a reader that takes it all
    // holds it all in memory.
    auto endless = LoopbackHttpServer::Response::withBody (R"({"pad": ")");
    endless.fillerBytes = 512 * 1024 * 1024;
    LoopbackHttpServer server ([&endless] (const auto&) { return endless; });

    constexpr std::size_t bound = 1024 * 1024;
    const auto reply = fetch (server.baseUrl() + "/decide", bound);
    EXPECT_EQ (reply.failure, quenta::HttpReply::Failure::tooLarge);
    EXPECT_TRUE (reply.body.empty());

    // What the client took beyond the bound is what the connection's buffers
    // held when it hung up, not the rest of the reply.
    EXPECT_LT (server.bodyBytesSent(), (juce::int64) (bound + 16 * 1024 * 1024));
}
