/*
 * Tests the update check from version parsing to thread lifetime, and the install id file. Version
 * texts are compared part by part with saturating integers. Manifests are fetched from a loopback
 * server that runAgainst starts and stops for each check, or handed straight to applyManifest.
 * ScopedManifestUrl sets the QUENTA_UPDATE_URL variable read when a processor is built or
 * updateManifestUrl is called; an empty value turns the check off. UpdateInfo reports through its
 * atomic available flag, and its text fields are read under its lock.
 */
#include "ProcessSandbox.h"
#include "processor/InstallId.h"
#include "processor/UpdateCheck.h"
#include "processor/QuentaAudioProcessor.h"
#include "processor/Version.h"
#include "rules/BackgroundWork.h"
#include "support/LoopbackHttpServer.h"
#include "support/TestEnvironment.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <vector>

using quenta::test::LoopbackHttpServer;

TEST (UpdateCheck, VersionComparison)
{
    // Against the running version: an equal version, with or without trailing zero parts, is not
    // newer, and neither is one with a suffix after the last part. Leading spaces and a plus sign
    // are accepted. Text without digits and negative numbers are never newer, and huge parts
    // saturate, so they count as newer.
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
    // Leading spaces are skipped and digits are read up to the first other character. A leading
    // sign is honoured, no digits give 0, and values beyond int clamp to INT_MAX or INT_MIN.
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
// One row of the manifest table: the body the server sends, and the available flag, version and
// download link expected afterwards.
struct ManifestCase
{
    const char* body;
    bool available;
    const char* version;
    const char* download;
};

// Runs one check against a server of its own that answers `body`; the
// server is gone when the call returns, so no server thread outlives the test.
std::vector<LoopbackHttpServer::Request> runAgainst (const juce::String& body, UpdateInfo& info, int status = 200)
{
    // The handler ignores the request and gives the same body and status to each request.
    LoopbackHttpServer server ([body, status] (const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response::withBody (body, status);
    });
    // The check runs on this thread and has finished when the call returns, so the request list
    // read next is complete.
    quenta::runUpdateCheck (info, server.baseUrl() + "/tavelo/manifest.json");
    return server.requests();
}

// Points the processors constructed in its scope at `url`.
struct ScopedManifestUrl
{
    // setenv with overwrite 1 replaces any value. The destructor writes an empty value rather than
    // removing it, and an empty override turns the check off, so processors made afterwards ask no
    // server.
    explicit ScopedManifestUrl (const juce::String& url) { ::setenv ("QUENTA_UPDATE_URL", url.toRawUTF8(), 1); }
    ~ScopedManifestUrl() { ::setenv ("QUENTA_UPDATE_URL", "", 1); }
};

// A manifest whose version is newer than the running one and which names a download.
const char* const newerManifest = R"({"plugin": {"version": "5.0", "download": "d"}})";
} // namespace

TEST (UpdateCheck, WithoutAnOverrideTheMakersManifestIsAsked)
{
    {
        // The guard is made first and the variable is then removed outright, so the default
        // address is what gets tested. The empty value is restored when the block ends.
        const ScopedManifestUrl restoredAfterwards ("");
        ::unsetenv ("QUENTA_UPDATE_URL");
        const juce::URL address (quenta::updateManifestUrl());
        EXPECT_EQ (address.getScheme(), juce::String ("https")) << address.toString (false);
        EXPECT_EQ (address.getSubPath(), juce::String ("tavelo/manifest.json")) << address.toString (false);
        const auto host = address.getDomain();
        // The default host has to be a domain name, not a loopback address.
        EXPECT_TRUE (host.contains (".") && ! host.startsWith ("127.") && host != "localhost") << host;
    }

    {
        const ScopedManifestUrl loopback ("http://127.0.0.1:9/tavelo/manifest.json");
        EXPECT_EQ (quenta::updateManifestUrl(), "http://127.0.0.1:9/tavelo/manifest.json");
    }
    EXPECT_TRUE (quenta::updateManifestUrl().isEmpty()) << "an empty override turns the check off";
}

TEST (UpdateCheck, ManifestAgainstLoopbackServer)
{
    // A numeric version is taken as its text. A missing download leaves the link empty. A version
    // that is not newer, a plugin field that is not an object, a top-level array, an HTML page and
    // an empty object all leave every field as it was.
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
        runAgainst (c.body, info);
        EXPECT_EQ (info.available.load(), c.available) << c.body;
        // The text fields are read under the record's lock.
        const juce::ScopedLock sl (info.lock);
        EXPECT_EQ (info.latestVersion, c.version) << c.body;
        EXPECT_EQ (info.downloadUrl, c.download) << c.body;
    }
}

TEST (UpdateCheck, OnlyASuccessfulReplyIsAManifest)
{
    // Error pages and other answers that happen to carry a newer manifest.
    const std::pair<int, bool> cases[] { { 200, true }, { 203, true }, { 299, true },
                                         { 404, false }, { 500, false }, { 503, false }, { 300, false } };
    // Every status from 200 through 299 is accepted, while 300 and the error statuses are refused,
    // even though each reply carries a newer manifest.
    for (const auto& [status, available] : cases)
    {
        UpdateInfo info;
        runAgainst (newerManifest, info, status);
        EXPECT_EQ (info.available.load(), available) << status;
    }
}

TEST (UpdateCheck, ARedirectIsNotFollowed)
{
    // A second server holds a newer manifest; it is reached only if a redirect is followed.
    LoopbackHttpServer elsewhere ([] (const auto&) { return LoopbackHttpServer::Response::withBody (newerManifest); });
    for (const int status : { 301, 302, 303, 307, 308 })
    {
        LoopbackHttpServer server ([&elsewhere, status] (const auto&)
        {
            auto response = LoopbackHttpServer::Response::withBody ("", status);
            // Each redirect status points its Location header at the other server's manifest path.
            response.extraHeaders.set ("Location", elsewhere.baseUrl() + "/tavelo/manifest.json");
            return response;
        });
        UpdateInfo info;
        quenta::runUpdateCheck (info, server.baseUrl() + "/tavelo/manifest.json");
        EXPECT_FALSE (info.available.load()) << status;
        // Exactly one request reaches the redirecting server, and none is retried.
        EXPECT_EQ (server.requests().size(), 1u) << status;
    }
    EXPECT_TRUE (elsewhere.requests().empty()) << "the check asked where its address did not say";
}

TEST (UpdateCheck, ManifestIsReadWithinBounds)
{
    const std::string newer = R"({"plugin": {"version": "1.0", "download": "d"})";
    const auto repeated = [] (char c, size_t n) { return std::string (n, c); };
    // newer lacks its closing brace, so each row appends its own field and closes the object. The
    // first row is the plain, accepted manifest.
    const std::pair<std::string, bool> cases[] {
        { newer + "}", true },
        // Numbers and nesting the framework's parser has undefined behaviour or overflows on.
        { newer + R"(, "n": 99999999999999999999})", true },
        { newer + R"(, "n": 1e9999999999})", false },
        { newer + R"(, "deep": )" + repeated ('[', 100000) + repeated (']', 100000) + "}", false },
        { newer + R"(, "pad": ")" + repeated ('x', 64 * 1024) + "\"}", false },
        { newer + ", \"bad\": \"\xff\"}", false },
    };
    for (const auto& [body, available] : cases)
    {
        UpdateInfo info;
        // applyManifest reads the body directly, without any network. A huge integer literal is
        // tolerated, but a huge exponent, 100000 levels of nesting, a 64 KiB string or a malformed
        // byte makes it refuse the whole manifest.
        quenta::applyManifest (info, body);
        EXPECT_EQ (info.available.load(), available) << body.substr (0, 80);
    }
}

TEST (UpdateCheck, RequestIsAPlainGetOfTheManifestPath)
{
    UpdateInfo info;
    const auto requests = runAgainst (R"({"plugin": {"version": "0.1"}})", info);
    ASSERT_EQ (requests.size(), 1u);
    // A single GET of the manifest's path, with no body.
    EXPECT_EQ (requests.back().method, "GET");
    EXPECT_EQ (requests.back().path, "/tavelo/manifest.json");
    EXPECT_TRUE (requests.back().body.isEmpty());
}

TEST (UpdateCheck, NoServerLeavesTheRecordUnchanged)
{
    UpdateInfo info;
    // An address where no server answers, and then an empty address, both leave available false.
    quenta::runUpdateCheck (info, "http://127.0.0.1:9/tavelo/manifest.json");
    EXPECT_FALSE (info.available.load());
    quenta::runUpdateCheck (info, "");
    EXPECT_FALSE (info.available.load());
}

TEST (UpdateCheck, SandboxKeepsLoopbackRequestsOffTheCallersProxy)
{
    // A proxy that accepts nothing: a request sent through it fails. First
    // show that the variable is in effect, then that the sandbox clears it.
    ::unsetenv ("no_proxy");
    ::unsetenv ("NO_PROXY");
    ::setenv ("http_proxy", "http://127.0.0.1:9", 1);
    // no_proxy is cleared first so loopback is not exempt from the proxy. The failed check shows
    // that http_proxy is read.
    UpdateInfo throughProxy;
    runAgainst (newerManifest, throughProxy);
    EXPECT_FALSE (throughProxy.available.load());

    // Entering the sandbox changes the process's environment, so it comes after the first check.
    // The same manifest then arrives directly.
    quenta::sandbox::enter (quenta::test::sandboxHome().getFullPathName().toStdString());
    UpdateInfo direct;
    runAgainst (newerManifest, direct);
    EXPECT_TRUE (direct.available.load());
}

TEST (UpdateCheck, CheckOutlivesItsProcessor)
{
    // The server holds its answer back until the processor is gone: the thread
    // must then write into its own share of the record, not a dead processor.
    juce::WaitableEvent release;
    LoopbackHttpServer server ([&] (const LoopbackHttpServer::Request&) {
        release.wait (quenta::test::loadedMachineMs);
        return LoopbackHttpServer::Response::withBody (newerManifest);
    });

    // A weak pointer watches the record without keeping it alive, so a successful lock later shows
    // that some other owner still holds it.
    std::weak_ptr<UpdateInfo> record;
    {
        const ScopedManifestUrl url (server.baseUrl() + "/tavelo/manifest.json");
        QuentaAudioProcessor processor;
        record = processor.updateInfo;
        // The request has reached the server before the processor is destroyed, so the check is
        // still in flight when its owner goes.
        ASSERT_TRUE (server.waitForRequests (1));
    }
    auto stillHeld = record.lock();
    ASSERT_NE (stillHeld, nullptr) << "the check thread must keep its share while it runs";
    release.signal();

    // Once released, the check ends and sets the flag in the record the thread still shares.
    EXPECT_TRUE (quenta::test::waitUntil ([&] { return stillHeld->available.load(); }))
        << "the check finished into its own share of the record";
}

TEST (UpdateCheck, ShutDownCancelsAndJoinsAHeldCheck)
{
    // The server would hold the request for 20 s; the framework's shut-down
    // (which deletes the owner) must not wait for it, and the cancelled check
    // must not write a partial answer. The release stays signalled: the
    // server answers one request at a time, and the second instance's request
    // may reach it only after the first was let go.
    juce::WaitableEvent release (true);
    LoopbackHttpServer server ([&] (const LoopbackHttpServer::Request&) {
        release.wait (20000);
        return LoopbackHttpServer::Response::withBody (newerManifest);
    });

    std::shared_ptr<UpdateInfo> record;
    {
        const ScopedManifestUrl url (server.baseUrl() + "/tavelo/manifest.json");
        QuentaAudioProcessor first, second;
        record = first.updateInfo;
        ASSERT_TRUE (server.waitForRequests (1));
    }
    // Each processor started one check, and both are still held by the server.
    EXPECT_EQ (quenta::BackgroundWork::getInstance()->runningCount(), 2u) << "one check per instance";

    const auto start = std::chrono::steady_clock::now();
    // Deleting the background work cancels and joins both checks. It is timed because waiting for
    // the held reply would take up to 20 s.
    quenta::BackgroundWork::deleteInstance();
    const auto waited = std::chrono::steady_clock::now() - start;
    release.signal();

    EXPECT_LT (waited, std::chrono::seconds (10)) << "shut-down waited for the server";
    // The instance that getInstance gives after deletion holds no running checks.
    EXPECT_EQ (quenta::BackgroundWork::getInstance()->runningCount(), 0u);
    // The shared pointer keeps the record readable after its processor is gone. Its flag is still
    // false, so the cancelled check wrote nothing.
    EXPECT_FALSE (record->available.load());
}

TEST (UpdateCheck, ProgramsCanTurnTheCheckOff)
{
    LoopbackHttpServer server ([] (const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response::withBody (newerManifest);
    });
    const ScopedManifestUrl url (server.baseUrl() + "/tavelo/manifest.json");

    // With checks disallowed, a new processor starts no background work.
    quenta::setUpdateChecksAllowed (false);
    {
        QuentaAudioProcessor processor;
        EXPECT_EQ (quenta::BackgroundWork::getInstance()->runningCount(), 0u);
    }
    // Checks are allowed again before the scope ends, so later tests run with the check on.
    quenta::setUpdateChecksAllowed (true);
    EXPECT_TRUE (server.requests().empty());
}

TEST (InstallId, CreatedOnceInTheExpectedForm)
{
    quenta::test::clearDataFolder();
    const auto folder = quenta::test::sandboxDataFolder();
    folder.createDirectory();

    // The id has the layout of a random (version 4) UUID written without hyphens: 32 lowercase hex
    // digits, a 4 at index 12, and one of 8, 9, a or b at index 16.
    const auto id = quenta::loadOrCreateInstallId (folder);
    ASSERT_EQ (id.length(), 32);
    EXPECT_TRUE (id.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (id[12], '4');
    EXPECT_TRUE (juce::String ("89ab").containsChar (id[16]));

    const auto file = folder.getChildFile ("install.json");
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    // The file is written with CRLF line ends and keeps the id under installId.
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_EQ (juce::JSON::parse (text).getProperty ("installId", {}).toString(), id);

    // A second call returns the stored id and leaves the file's modification time unchanged, so
    // the file is not rewritten.
    const auto modified = file.getLastModificationTime();
    EXPECT_EQ (quenta::loadOrCreateInstallId (folder), id);
    EXPECT_EQ (file.getLastModificationTime(), modified);
    EXPECT_NE (quenta::createInstallId(), quenta::createInstallId());
}

TEST (InstallId, FileContentsTable)
{
    const auto folder = quenta::test::sandboxDataFolder();
    // A non-empty id in the file is kept as text, and a number becomes its digits.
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

    // An empty id, a missing key, a top-level array or unparsable text each gets a fresh
    // 32-character id, which is written back to the file.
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
    // A folder sits where the file belongs, so nothing can be stored. Each call then makes a new
    // id, and the folder stays.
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
    // Both processors read the one file in the data folder, so they get the same id. The analysis
    // client is handed the id but stays disabled.
    EXPECT_EQ (first.engine().brain.installId.length(), 32);
    EXPECT_EQ (second.engine().brain.installId, first.engine().brain.installId);
    EXPECT_FALSE (first.engine().brain.enabled);
}
