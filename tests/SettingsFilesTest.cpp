// The user's settings files in `~/.quenta`, each given what crashed, hung or
// flooded the host while the framework's parser read them whole: every
// reader falls back as for a missing or broken file, at once.
#include "assistant/AssistantConfig.h"
#include "assistant/PluginMicClient.h"
#include "processor/InstallId.h"
#include "processor/QuentaAudioProcessor.h"
#include "processor/UpdateCheck.h"
#include "rules/BoundedFile.h"
#include "rules/BrainClient.h"
#include "rules/PluginChoiceFile.h"
#include "rules/SessionFile.h"
#include "support/IdentifierPool.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>

namespace
{
enum class Kind { text, fifo, linkToDevZero, sparse200MB };

struct Hostile
{
    const char* what;
    Kind kind;
    std::string text;
};

// Opens `levels` arrays, each inside the last, then closes them all: 3 gives "[[[]]]". At 100,000
// levels, a parser that recurses once per level goes 100,000 calls deep.
std::string nestedBrackets (int levels)
{
    return std::string ((size_t) levels, '[') + std::string ((size_t) levels, ']');
}

// Every key a settings file is read for, then `more` members. Each instance
// reads session.json on every tick: 70,000 keys (1 MB) kept a render of 5 s
// going for six minutes, a megabyte of text for 3 s more.
std::string everyKeyAnd (const std::string& more)
{
    // `more` has to start with a comma, because it is spliced in after the assignments member and
    // before the object's closing brace. An empty `more` still gives a well-formed object.
    return R"({"engineer": "x", "genre": "Jazz", "live": true, "url": "http://127.0.0.1:9", "anthropic_api_key": "sk-1",)"
           R"( "juv_voice": false, "installId": "abc", "enabled": true,)"
           R"( "assignments": {"eq": {"identifier": "/x/EQ.vst3", "format": "VST3"}})" + more + "}";
}

std::string moreKeysThanAllowed()
{
    std::string keys;
    // Adds maxValues members, each with a value of 0. The object and its own members count as
    // values too, so the total is past the limit whatever that limit is.
    for (std::size_t i = 0; i < quenta::settingsFileLimits.maxValues; ++i)
        keys += ", \"k" + std::to_string (i) + "\": 0";
    return keys;
}

// Each entry becomes one instance of every TEST_P below, so each reader meets each of the nine
// files.
const Hostile hostileFiles[] {
    { "100,000 nested brackets", Kind::text, nestedBrackets (100000) },
    { "100,000 nested brackets inside the object", Kind::text, "{\"engineer\": " + nestedBrackets (100000) + "}" },
    { "a number past 64 bits", Kind::text, R"({"n": -99999999999999999999999, "m": 99999999999999999999999})" },
    { "a number past double range", Kind::text, R"({"engineer": 1e99999, "url": 1e99999})" },
    { "a FIFO", Kind::fifo, "" },
    { "a link to /dev/zero", Kind::linkToDevZero, "" },
    { "200 MB", Kind::sparse200MB, "" },
    { "more values than a settings file holds", Kind::text, everyKeyAnd (moreKeysThanAllowed()) },
    { "more bytes than a settings file holds", Kind::text, everyKeyAnd (R"(, "pad": ")" + std::string (quenta::settingsFileLimits.maxBytes, 'x') + "\"") },
};

// Google Test finds this overload by argument-dependent lookup and prints `what`, instead of
// dumping the struct with its text of up to 100,000 brackets.
void PrintTo (const Hostile& h, std::ostream* os) { *os << h.what; }

void place (const juce::File& file, const Hostile& hostile)
{
    file.getParentDirectory().createDirectory();
    const auto path = file.getFullPathName().toStdString();
    switch (hostile.kind)
    {
        case Kind::text:          std::ofstream (path, std::ios::binary) << hostile.text; break;
        // A reader that opens this FIFO and waits for a writer would wait forever, because nothing
        // ever writes to it.
        case Kind::fifo:          ASSERT_EQ (::mkfifo (path.c_str(), 0600), 0); break;
        // Reading through this link never reaches an end of file, because /dev/zero yields zero
        // bytes for as long as it is read.
        case Kind::linkToDevZero: std::filesystem::create_symlink ("/dev/zero", path); break;
        case Kind::sparse200MB:
            std::ofstream (path, std::ios::binary) << "{\"engineer\": \"x\", \"url\": \"http://127.0.0.1:9\", \"enabled\": true, ";
            // resize_file fills everything past the written prefix with zero bytes. The file
            // starts like a settings object and then runs to 209,715,200 bytes without closing it.
            std::filesystem::resize_file (path, 200u * 1024 * 1024);
            break;
    }
}

// Measures on the steady clock, so a change to the system clock during the read can't skew the
// time. Any EXPECT inside `read` still reports on its own.
double msToRun (const std::function<void()>& read)
{
    const auto start = std::chrono::steady_clock::now();
    read();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

class HostileSettingsFile : public ::testing::TestWithParam<Hostile>
{
protected:
    // Clearing the folder on both sides of each test stops a FIFO or link left by one parameter
    // from turning up in the next test.
    void SetUp() override { quenta::test::clearDataFolder(); }
    void TearDown() override { quenta::test::clearDataFolder(); }

    juce::File fileNamed (const char* name) const
    {
        // The file is created with the current parameter's hostile content before it is returned.
        // Tests that only call this for its side effect ignore the result.
        auto file = quenta::test::sandboxDataFolder().getChildFile (name);
        place (file, GetParam());
        return file;
    }
};
} // namespace

TEST_P (HostileSettingsFile, SessionFileNamesNoEngineer)
{
    fileNamed ("session.json");
    // Each reader gets the same 100 ms limit, and must give what it gives for a missing file: an
    // empty engineer, an empty genre and live off.
    EXPECT_LT (msToRun ([] { EXPECT_EQ (readSessionEngineer(), juce::String()); }), 100.0);
    EXPECT_LT (msToRun ([] {
        const auto keys = readSessionFileKeys();
        EXPECT_EQ (keys.genre, "");
        EXPECT_FALSE (keys.live);
    }), 100.0);
}

TEST_P (HostileSettingsFile, AnalysisServiceStaysWithoutAnAddress)
{
    fileNamed ("brain.json");
    // The address is read from brain.json, and a file it refuses leaves it empty.
    EXPECT_LT (msToRun ([] { EXPECT_EQ (BrainClient::lookUpAddress(), juce::String()); }), 100.0);
}

TEST_P (HostileSettingsFile, AssistantConfigHoldsNoKeyAndLeavesSpeechAlone)
{
    fileNamed ("config.json");
    EXPECT_LT (msToRun ([] { EXPECT_EQ (quenta::readApiKey(), juce::String()); }), 100.0);

    auto& speech = quenta::speechEnabled();
    // Setting the switch on first means the later check shows that readSpeechSwitch left it alone,
    // rather than that it happened to be on already.
    speech = true;
    EXPECT_LT (msToRun ([] { quenta::readSpeechSwitch(); }), 100.0);
    EXPECT_TRUE (speech.load());
}

TEST_P (HostileSettingsFile, PluginChoicesStayEmpty)
{
    PluginChoiceFile choices (fileNamed ("my_plugins.json"));
    // refresh() reads the file. The expectations afterwards check that current() is disabled and
    // that every assignment is default-constructed.
    EXPECT_LT (msToRun ([&] { choices.refresh(); }), 100.0);
    EXPECT_FALSE (choices.current().enabled);
    for (const auto& assignment : choices.current().assignments)
        EXPECT_EQ (assignment, PluginChoice {});
}

TEST_P (HostileSettingsFile, InstallIdIsNewAndOnlyAFileIsReplaced)
{
    const auto file = fileNamed ("install.json");
    juce::String id;
    EXPECT_LT (msToRun ([&] { id = quenta::loadOrCreateInstallId (quenta::test::sandboxDataFolder()); }), 1000.0);
    // Whatever the hostile file held, the id that comes back is a fresh one of 32 characters.
    EXPECT_EQ (id.length(), 32);

    // A regular file that could not be used is written again, as a broken one
    // is; a FIFO or a link to a device stays what it was.
    std::error_code error;
    // symlink_status does not follow links, so a link to /dev/zero shows up as a symlink and not
    // as a character device. The error_code overload keeps a failure from throwing.
    const auto status = std::filesystem::symlink_status (file.getFullPathName().toStdString(), error);
    switch (GetParam().kind)
    {
        case Kind::text:
        // Getting the same id back a second time shows that the first call left behind a file that
        // now reads back.
        case Kind::sparse200MB:   EXPECT_EQ (quenta::loadOrCreateInstallId (quenta::test::sandboxDataFolder()), id); break;
        case Kind::fifo:          EXPECT_EQ (status.type(), std::filesystem::file_type::fifo); break;
        case Kind::linkToDevZero: EXPECT_EQ (status.type(), std::filesystem::file_type::symlink); break;
    }
}

TEST_P (HostileSettingsFile, AProcessorIsConstructedAtOnce)
{
    // All five files are hostile at once. The 5 s limit covers every read the processor's
    // constructor makes.
    for (const auto* name : { "session.json", "brain.json", "install.json", "my_plugins.json", "config.json" })
        fileNamed (name);

    EXPECT_LT (msToRun ([] { QuentaAudioProcessor processor; }), 5000.0);
}

// Test names may hold only letters, digits and underscores, so everything else in `what` is
// dropped: "100,000 nested brackets" becomes "100000nestedbrackets".
INSTANTIATE_TEST_SUITE_P (SettingsFiles, HostileSettingsFile, ::testing::ValuesIn (hostileFiles),
                          [] (const auto& testCase)
                          {
                              std::string name;
                              for (const char c : std::string (testCase.param.what))
                                  if (std::isalnum ((unsigned char) c))
                                      name += c;
                              return name;
                          });

// The readers still take what a user writes.
TEST (SettingsFiles, OrdinaryFilesAreRead)
{
    quenta::test::clearDataFolder();
    const auto folder = quenta::test::sandboxDataFolder();
    folder.createDirectory();
    folder.getChildFile ("session.json").replaceWithText (R"({"engineer": "smooth"})");
    folder.getChildFile ("brain.json").replaceWithText (R"({"url": " http://127.0.0.1:8080// "})");
    folder.getChildFile ("config.json").replaceWithText (R"({"anthropic_api_key": "sk-1"})");
    folder.getChildFile ("install.json").replaceWithText (R"({"installId": "abc"})");
    folder.getChildFile ("my_plugins.json").replaceWithText (
        R"({"enabled": true, "assignments": {"eq": {"identifier": "/x/EQ.vst3", "format": "VST3"}}})");

    EXPECT_EQ (readSessionEngineer(), "smooth");
    EXPECT_EQ (BrainClient::lookUpAddress(), "http://127.0.0.1:8080");
    EXPECT_EQ (quenta::readApiKey(), "sk-1");
    EXPECT_EQ (quenta::loadOrCreateInstallId (folder), "abc");
    PluginChoiceFile choices (folder.getChildFile ("my_plugins.json"));
    EXPECT_TRUE (choices.refresh().enabled);
    // The "eq" entry of the file lands at index 3 of assignments.
    EXPECT_EQ (choices.current().assignments[3], (PluginChoice { "/x/EQ.vst3", "VST3" }));
    quenta::test::clearDataFolder();
}

// The bounds of a settings file: room for any file a user writes by hand, and
// small, since every instance reads session.json on every tick. A file past
// them is not used at all, and says why.
TEST (SettingsFiles, SixtyFourKilobytesAndAThousandAndTwentyFourValuesAreTheBounds)
{
    quenta::test::clearDataFolder();
    const auto file = quenta::test::sandboxDataFolder().getChildFile ("session.json");
    file.getParentDirectory().createDirectory();

    // The object, "engineer" and a padding string: three values.
    const auto ofBytes = [] (std::size_t bytes)
    {
        // Because the frame is the same text with an empty pad, it sets the overhead: this one is
        // 33 bytes, so 64 KB takes 65,503 x characters and the whole text is exactly `bytes` long.
        const std::string frame = R"({"engineer": "smooth", "pad": ""})";
        return R"({"engineer": "smooth", "pad": ")" + std::string (bytes - frame.size(), 'x') + "\"}";
    };
    const auto ofValues = [] (std::size_t values)
    {
        std::string text = R"({"engineer": "smooth")";
        // The object and "engineer" are two values, so counting from 2 gives exactly `values`:
        // 1,025 gives 1,023 "k" members, plus the object and "engineer".
        for (std::size_t i = 2; i < values; ++i)
            text += ", \"k" + std::to_string (i) + "\": 0";
        return text + "}";
    };
    struct Case
    {
        const char* what;
        std::string text;
        const char* refusal;
    };
    const Case cases[] {
        { "64 KB", ofBytes (64 * 1024), "" },
        { "a byte more", ofBytes (64 * 1024 + 1), "session.json is not used: larger than 65536 bytes" },
        { "1,024 values", ofValues (1024), "" },
        { "1,025 values", ofValues (1025), "session.json is not used: JSON document holds more than 1024 values" },
        { "no object", "[1]", "session.json is not used: not a JSON object" },
        { "no JSON", "engineer = smooth", "session.json is not used: not JSON" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (file.replaceWithText (c.text));
        const auto keys = readSessionFileKeys();
        EXPECT_EQ (keys.refusal, c.refusal);
        // The engineer is read only when there is no refusal; any refusal leaves it empty.
        EXPECT_EQ (keys.engineer, *c.refusal == 0 ? "smooth" : "");
    }
    ASSERT_TRUE (file.deleteFile());
    EXPECT_EQ (readSessionFileKeys().refusal, "") << "a missing file is no refusal";
    quenta::test::clearDataFolder();
}

// Each reader of a document from outside keeps only the names it asks for:
// the framework would keep any other for the life of the process.
TEST (SettingsFiles, NamesFromOutsideDoNotOutliveTheRead)
{
    quenta::test::clearDataFolder();
    const auto folder = quenta::test::sandboxDataFolder();
    folder.createDirectory();
    // Collecting garbage first drops pool entries that nothing refers to any more, so the pool
    // starts without strays.
    juce::StringPool::getGlobalPool().garbageCollect();

    // A fresh UUID makes every name new to this process, so if one is found in the pool later,
    // only these reads can have put it there.
    const auto unique = juce::Uuid().toString().toStdString();
    std::vector<std::string> fresh;
    const auto withFreshNames = [&] (const std::string& object)
    {
        std::string members;
        for (int i = 0; i < 3; ++i)
            members += "\"" + fresh.emplace_back ("outside-" + unique + "-" + std::to_string (fresh.size())) + "\": {\"x\": 1}, ";
        // substr(1) drops the object's opening brace. The three new members go before its own,
        // joined by the trailing ", ".
        return "{" + members + object.substr (1);
    };

    folder.getChildFile ("session.json").replaceWithText (withFreshNames (R"({"engineer": "smooth"})"));
    folder.getChildFile ("brain.json").replaceWithText (withFreshNames (R"({"url": "http://127.0.0.1:8080"})"));
    folder.getChildFile ("config.json").replaceWithText (withFreshNames (R"({"anthropic_api_key": "sk-1"})"));
    folder.getChildFile ("install.json").replaceWithText (withFreshNames (R"({"installId": "abc"})"));
    folder.getChildFile ("my_plugins.json").replaceWithText (withFreshNames (
        R"({"enabled": true, "assignments": {"eq": {"identifier": "/x/EQ.vst3", "format": "VST3"}}})"));

    EXPECT_EQ (readSessionEngineer(), "smooth");
    EXPECT_EQ (BrainClient::lookUpAddress(), "http://127.0.0.1:8080");
    EXPECT_EQ (quenta::readApiKey(), "sk-1");
    EXPECT_EQ (quenta::loadOrCreateInstallId (folder), "abc");
    PluginChoiceFile choices (folder.getChildFile ("my_plugins.json"));
    EXPECT_TRUE (choices.refresh().enabled);
    EXPECT_EQ (choices.current().assignments[3], (PluginChoice { "/x/EQ.vst3", "VST3" }));

    // The update manifest and the assistant's reply, from servers.
    UpdateInfo info;
    quenta::applyManifest (info, withFreshNames (R"({"plugin": {"version": "999.0", "download": "https://quenta.audio/"}})"));
    EXPECT_TRUE (info.available.load());
    // JSON::toString on a String gives a quoted JSON string, so the inner reply can sit as the
    // "text" value. parseReply then has two documents to parse, each with fresh names.
    const auto inner = juce::JSON::toString (juce::String (withFreshNames (R"({"advice": "ok", "moves": []})")));
    const auto reply = PluginMicClient::parseReply (
        200, juce::String (withFreshNames (R"({"content": [{"type": "text", "text": )" + inner.toStdString() + "}]}")));
    EXPECT_TRUE (reply.ok) << reply.result.text;
    EXPECT_EQ (reply.result.text, "ok");

    // Eight documents with three names each: 24 names, and none may still be pooled.
    int pooled = 0;
    for (const auto& name : fresh)
        pooled += quenta::test::isPooled (name) ? 1 : 0;
    EXPECT_EQ (pooled, 0) << "of " << fresh.size() << " names from outside";
    quenta::test::clearDataFolder();
}
