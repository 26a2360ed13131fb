#include "processor/InstallId.h"
#include "processor/UpdateCheck.h"
#include "processor/QuentaAudioProcessor.h"
#include "processor/Version.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <climits>

using quenta::test::LoopbackHttpServer;

TEST (UpdateCheck, VersionComparison)
{
    const std::pair<const char*, bool> cases[] {
        { "0.9.172", false },  { "0.9.173", true },    { "0.10.0", true },     { "1", true },
        { "0.9", false },      { "0.9.172.0", false }, { "0.9.172-beta", false }, { "0.9.171.5", false },
        { "abc", false },      { "", false },          { "0.9.172.1", true },  { " 0.9.180", true },
        { "-1.0", false },     { "+1", true },         { "0.9.99999999999999999999", true },
        { "99999999999999999999", true }, { "-99999999999999999999", false },
    };
    for (const auto& [published, newer] : cases)
        EXPECT_EQ (quenta::isNewerVersion (published, quenta::kVersionText), newer) << '"' << published << '"';
}

TEST (UpdateCheck, VersionPartsSaturateInsteadOfOverflowing)
{
    const std::pair<const char*, int> cases[] {
        { "172", 172 },     { "  7x", 7 },          { "-3", -3 },   { "+4", 4 },    { "x1", 0 }, { "", 0 },
        { "2147483647", INT_MAX }, { "2147483648", INT_MAX }, { "99999999999999999999999", INT_MAX },
        { "-2147483648", INT_MIN }, { "-99999999999999999999999", INT_MIN },
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ (quenta::versionPartValue (text), value) << text;
}

namespace
{
struct ManifestCase
{
    const char* body;
    bool available;
    const char* version;
    const char* download;
};

void runAgainst (const juce::String& body, UpdateInfo& info, LoopbackHttpServer*& serverOut)
{
    static std::unique_ptr<LoopbackHttpServer> server;
    static juce::String currentBody;
    currentBody = body;
    if (server == nullptr)
        server = std::make_unique<LoopbackHttpServer> ([] (const LoopbackHttpServer::Request&) {
            return LoopbackHttpServer::Response::withBody (currentBody);
        });
    serverOut = server.get();
    quenta::runUpdateCheck (info, server->baseUrl() + "/tavelo/manifest.json");
}
} // namespace

TEST (UpdateCheck, ManifestAgainstLoopbackServer)
{
    const ManifestCase cases[] {
        { R"({"plugin": {"version": "0.9.173", "download": "https://example.invalid/get"}})", true, "0.9.173", "https://example.invalid/get" },
        { R"({"plugin": {"version": "1.0"}})", true, "1.0", "" },
        { R"({"plugin": {"version": "0.9.172", "download": "x"}})", false, "", "" },
        { R"({"plugin": "1.0"})", false, "", "" },
        { R"([{"plugin": {"version": "9"}}])", false, "", "" },
        { "<html><body>502 Bad Gateway</body></html>", false, "", "" },
        { R"({"plugin": {"version": 2}})", true, "2", "" },
        { R"({})", false, "", "" },
    };

    for (const auto& c : cases)
    {
        UpdateInfo info;
        LoopbackHttpServer* server = nullptr;
        runAgainst (c.body, info, server);
        EXPECT_EQ (info.available.load(), c.available) << c.body;
        const juce::ScopedLock sl (info.lock);
        EXPECT_EQ (info.latestVersion, c.version) << c.body;
        EXPECT_EQ (info.downloadUrl, c.download) << c.body;
    }
}

TEST (UpdateCheck, RequestIsAPlainGetOfTheManifestPath)
{
    UpdateInfo info;
    LoopbackHttpServer* server = nullptr;
    const auto before = 0u;
    runAgainst (R"({"plugin": {"version": "0.1"}})", info, server);
    ASSERT_NE (server, nullptr);
    const auto requests = server->requests();
    ASSERT_GT (requests.size(), before);
    EXPECT_EQ (requests.back().method, "GET");
    EXPECT_EQ (requests.back().path, "/tavelo/manifest.json");
    EXPECT_TRUE (requests.back().body.isEmpty());
}

TEST (UpdateCheck, NoServerLeavesTheRecordUnchanged)
{
    UpdateInfo info;
    quenta::runUpdateCheck (info, "http://127.0.0.1:9/tavelo/manifest.json");
    EXPECT_FALSE (info.available.load());
    quenta::runUpdateCheck (info, "");
    EXPECT_FALSE (info.available.load());
}

TEST (UpdateCheck, DetachedCheckOutlivesItsProcessor)
{
    // The server holds its answer back until the processor is gone: the thread
    // must then write into its own share of the record, not a dead processor.
    juce::WaitableEvent release;
    LoopbackHttpServer server ([&] (const LoopbackHttpServer::Request&) {
        release.wait (5000);
        return LoopbackHttpServer::Response::withBody (R"({"plugin": {"version": "5.0", "download": "d"}})");
    });

    ::setenv ("QUENTA_UPDATE_URL", (server.baseUrl() + "/tavelo/manifest.json").toRawUTF8(), 1);
    std::weak_ptr<UpdateInfo> record;
    {
        QuentaAudioProcessor processor;
        record = processor.updateInfo;
        ::setenv ("QUENTA_UPDATE_URL", "", 1);
        ASSERT_TRUE (server.waitForRequests (1, 5000));
    }
    auto stillHeld = record.lock();
    ASSERT_NE (stillHeld, nullptr) << "the check thread must keep its share while it runs";
    release.signal();

    for (int i = 0; i < 500 && ! stillHeld->available.load(); ++i)
        juce::Thread::sleep (10);
    EXPECT_TRUE (stillHeld->available.load());
}

TEST (InstallId, CreatedOnceInTheExpectedForm)
{
    quenta::test::clearDataFolder();
    const auto folder = quenta::test::sandboxDataFolder();
    folder.createDirectory();

    const auto id = quenta::loadOrCreateInstallId (folder);
    ASSERT_EQ (id.length(), 32);
    EXPECT_TRUE (id.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (id[12], '4');
    EXPECT_TRUE (juce::String ("89ab").containsChar (id[16]));

    const auto file = folder.getChildFile ("install.json");
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_EQ (juce::JSON::parse (text).getProperty ("installId", {}).toString(), id);

    const auto modified = file.getLastModificationTime();
    EXPECT_EQ (quenta::loadOrCreateInstallId (folder), id);
    EXPECT_EQ (file.getLastModificationTime(), modified);
    EXPECT_NE (quenta::createInstallId(), quenta::createInstallId());
}

TEST (InstallId, FileContentsTable)
{
    const auto folder = quenta::test::sandboxDataFolder();
    const std::pair<const char*, const char*> kept[] {
        { R"({"installId": "abc"})", "abc" },
        { R"({"installId": 123})", "123" },
    };
    for (const auto& [content, id] : kept)
    {
        quenta::test::clearDataFolder();
        folder.createDirectory();
        folder.getChildFile ("install.json").replaceWithText (content);
        EXPECT_EQ (quenta::loadOrCreateInstallId (folder), id) << content;
    }

    for (auto* content : { R"({"installId": ""})", R"({"other": 1})", "[\"abc\"]", "garbage" })
    {
        quenta::test::clearDataFolder();
        folder.createDirectory();
        folder.getChildFile ("install.json").replaceWithText (content);
        const auto id = quenta::loadOrCreateInstallId (folder);
        EXPECT_EQ (id.length(), 32) << content;
        EXPECT_EQ (juce::JSON::parse (folder.getChildFile ("install.json").loadFileAsString()).getProperty ("installId", {}).toString(), id);
    }

    // A folder where the file should be: a fresh id every time, nothing written.
    quenta::test::clearDataFolder();
    folder.getChildFile ("install.json").getChildFile ("keep").create();
    const auto first = quenta::loadOrCreateInstallId (folder);
    EXPECT_EQ (first.length(), 32);
    EXPECT_NE (quenta::loadOrCreateInstallId (folder), first);
    EXPECT_TRUE (folder.getChildFile ("install.json").isDirectory());
    quenta::test::clearDataFolder();
}

TEST (InstallId, ConstructorHandsTheIdToTheAnalysisClient)
{
    quenta::test::clearDataFolder();
    QuentaAudioProcessor first;
    QuentaAudioProcessor second;
    EXPECT_EQ (first.brain.installId.length(), 32);
    EXPECT_EQ (second.brain.installId, first.brain.installId);
    EXPECT_FALSE (first.brain.enabled);
}
