/*
 * These tests check how the processor loads rulebooks from the sandbox rulebooks folder, both
 * through explicit loadRulebook calls and through the hot-reload step that each timerCallback
 * runs. The fixture clears the data folder, makes a fresh processor and clears its
 * resetAnalysisRequest, so takeResetRequest reports only requests made by a test's own loads.
 * Helpers write files by style id and restamp modification times so hot-reload checks are
 * deterministic. Other helpers build documents at, and just past, the rulebookLimits bounds for
 * bytes, values and nesting. The checks cover status text, keeping the previous rulebook after a
 * refusal, and the reason recorded for each refusal.
 */
#include "processor/QuentaAudioProcessor.h"
#include "rules/RulebookFile.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include <sys/stat.h>

namespace
{
using Json = nlohmann::ordered_json;
using std::chrono::milliseconds;

class RulebookLoading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        quenta::test::clearDataFolder();
        folder = quenta::test::sandboxDataFolder().getChildFile ("rulebooks");
        ASSERT_TRUE (folder.createDirectory());
        processor = std::make_unique<QuentaAudioProcessor>();
        // The flag is cleared so the first takeResetRequest sees only what the test's own loads
        // requested.
        processor->engine().resetAnalysisRequest = false;
    }

    void TearDown() override
    {
        // The processor is destroyed before the folder it reads from is cleared.
        processor.reset();
        quenta::test::clearDataFolder();
    }

    juce::File write (const juce::String& styleId, const juce::String& text) const
    {
        const auto file = folder.getChildFile (styleId + ".json");
        // EXPECT rather than ASSERT, so the helper can still return the file; a failed write is
        // reported and the test goes on.
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    // Rewrites a file and stamps it with `base` + offset, so each save has a
    // known, distinct time however fast the test runs.
    static void rewriteAt (const juce::File& file, const juce::String& text,
                           std::filesystem::file_time_type base, milliseconds offset)
    {
        ASSERT_TRUE (file.replaceWithText (text));
        // The offsets used below differ by a few hundred milliseconds, so each save has a time
        // distinct from the last.
        std::filesystem::last_write_time (path (file), base + offset);
    }

    static std::filesystem::path path (const juce::File& file)
    {
        return std::filesystem::path (file.getFullPathName().toStdString());
    }

    // Takes the reset flag, as the render thread would on its next block.
    bool takeResetRequest() const { return processor->engine().resetAnalysisRequest.exchange (false); }

    void expectAlphaStillActive (juce::int64 alphaTime) const
    {
        EXPECT_EQ (processor->engine().rulebook->name, "Alpha");
        EXPECT_EQ (processor->engine().rulebook->document, Json::parse (R"({ "name": "Alpha", "style_name": "Alpha Style" })"));
        EXPECT_EQ (processor->engine().currentStyle.get(), "alpha");
        EXPECT_EQ (processor->engine().rulebookMtimeMs, alphaTime);
    }

    // `levels` arrays one inside the other.
    static juce::String nested (int levels)
    {
        // nested(3) gives "[[[]]]". Inside the document object that makes four levels.
        return juce::String::repeatedString ("[", levels) + juce::String::repeatedString ("]", levels);
    }

    // A rulebook of `values` values in all: its name and an array of zeros.
    static juce::String holdingValues (const juce::String& name, std::size_t values)
    {
        // The object, the name and the array count as three values, so the array holds values - 3
        // zeros. For example, 10 values gives six "0," and a final "0", which is seven zeros.
        return R"({ "name": ")" + name + R"(", "pad": [)"
             + juce::String::repeatedString ("0,", (int) values - 4) + "0] }";
    }

    // A rulebook of exactly `bytes` bytes: its name and a string to fill it.
    static juce::String holdingBytes (const juce::String& name, std::size_t bytes)
    {
        const auto start = R"({ "name": ")" + name + R"(", "pad": ")";
        // The prefix for the name "Wide" is 26 characters, so 100 bytes leaves 71 x's before the
        // closing three characters. Characters equal bytes here because the names are ASCII.
        return start + juce::String::repeatedString ("x", (int) bytes - start.length() - 3) + R"(" })";
    }

    juce::File folder;
    std::unique_ptr<QuentaAudioProcessor> processor;
};
} // namespace

TEST_F (RulebookLoading, StatusIsStyleNameThenNameThenFileStem)
{
    struct Case
    {
        const char* id;
        const char* text;
        const char* status;
        const char* holderName;
    };
    // Status prefers style_name, then name, then the file stem. The holder's name falls back to
    // the stem when there is no name. A dot in the id is accepted, and the text is read as UTF-8.
    const Case cases[] {
        { "alpha", R"({ "name": "Alpha", "style_name": "Alpha Style" })", "Alpha Style", "Alpha" },
        { "beta", R"({ "name": "Beta" })", "Beta", "Beta" },
        { "c.d", R"({ "gain": { "target_rms_dbfs": -20 } })", "c.d", "c.d" },
        { "unicode", R"({ "style_name": "Café — Soul" })", "Café — Soul", "unicode" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto file = write (c.id, juce::String::fromUTF8 (c.text));
        processor->loadRulebook (c.id);

        EXPECT_TRUE (processor->engine().rulebookLoaded.load());
        EXPECT_EQ (processor->engine().rulebookStatus, juce::String::fromUTF8 (c.status));
        EXPECT_EQ (processor->engine().rulebook->name, c.holderName);
        EXPECT_EQ (processor->engine().rulebook->document, Json::parse (c.text));
        EXPECT_EQ (processor->engine().currentStyle.get(), c.id);
        // The recorded time is the one the hot reload later compares against.
        EXPECT_EQ (processor->engine().rulebookMtimeMs, fileModificationTimeMs (file));
        // Every successful explicit load requests one reset.
        EXPECT_TRUE (takeResetRequest());
    }
}

TEST_F (RulebookLoading, FailedLoadKeepsThePreviousRulebookAndRunsNoReset)
{
    write ("alpha", R"({ "name": "Alpha", "style_name": "Alpha Style" })");
    processor->loadRulebook ("alpha");
    ASSERT_TRUE (processor->engine().rulebookLoaded.load());
    const auto alphaTime = processor->engine().rulebookMtimeMs;
    ASSERT_GT (alphaTime, 0);
    takeResetRequest();

    write ("broken", R"({ "name": "Broken", )");
    write ("array", R"([ "name" ])");
    write ("numbername", R"({ "name": 12 })");
    write ("numberstyle", R"({ "name": "Numbered", "style_name": 12 })");
    // 100,000 levels (200 KB) used to overflow the tick's stack once loaded.
    write ("deep", R"({ "name": "Deep", "eq": )" + nested (100000) + "}");
    write ("toolarge", R"({ "name": "Large", "pad": ")" + juce::String::repeatedString ("x", 16 * 1024 * 1024) + "\" }");
    // Within the 16 MB the files once had, each far beyond any rulebook made.
    write ("overbytes", holdingBytes ("Wide", rulebookLimits.maxBytes + 1));
    write ("overvalues", holdingValues ("Many", rulebookLimits.maxValues + 1));
    ASSERT_TRUE (folder.getChildFile ("folder.json").createDirectory());
    // A valid rulebook outside the folder must stay out of reach.
    ASSERT_TRUE (quenta::test::sandboxDataFolder().getChildFile ("escape.json").replaceWithText (R"({ "name": "Escaped" })"));

    // "folder" is a directory named folder.json, and "../escape" points outside the folder. The
    // empty id and ".." are ids no file may have.
    for (const auto* id : { "missing", "broken", "array", "numbername", "numberstyle", "deep", "toolarge", "overbytes", "overvalues",
                            "folder", "../escape", "", ".." })
    {
        SCOPED_TRACE (id);
        // The flag is forced true before each attempt, so the false afterwards comes from this
        // failed load.
        processor->engine().rulebookLoaded = true;
        processor->loadRulebook (id);

        EXPECT_FALSE (processor->engine().rulebookLoaded.load());
        EXPECT_EQ (processor->engine().rulebookStatus, "(recipe not found)");
        expectAlphaStillActive (alphaTime);
        EXPECT_FALSE (takeResetRequest());
    }

    // A failed load is not followed by a hot reload of the file that failed.
    processor->timerCallback();
    expectAlphaStillActive (alphaTime);
    EXPECT_FALSE (takeResetRequest());
}

TEST_F (RulebookLoading, LoadDuringRestoreLeavesNoAnalysisRequest)
{
    write ("alpha", R"({ "name": "Alpha", "style_name": "Alpha Style" })");

    // The second argument marks a load made during restore. It loads the file and sets the status,
    // but requests no reset, unlike the ordinary load after it.
    processor->loadRulebook ("alpha", true);
    EXPECT_TRUE (processor->engine().rulebookLoaded.load());
    EXPECT_EQ (processor->engine().rulebookStatus, "Alpha Style");
    EXPECT_FALSE (takeResetRequest());

    processor->loadRulebook ("alpha");
    EXPECT_TRUE (takeResetRequest());
}

// The hot reload is a step of every rule-engine tick.
TEST_F (RulebookLoading, HotReloadTakesEachNewSaveOnce)
{
    const auto file = write ("alpha", R"({ "name": "Alpha", "style_name": "Alpha Style" })");
    // Later saves are stamped relative to the file's first time.
    const auto base = std::filesystem::last_write_time (path (file));
    processor->loadRulebook ("alpha");
    takeResetRequest();

    processor->timerCallback();
    EXPECT_FALSE (takeResetRequest()) << "an unchanged file is not reloaded";

    rewriteAt (file, R"({ "name": "Alpha", "style_name": "Alpha Two", "gain": { "target_rms_dbfs": -20 } })", base, milliseconds (1250));
    const auto secondTime = fileModificationTimeMs (file);
    // The tick sees the new time, reloads the file, updates status, document and recorded time,
    // keeps the style id, and requests a reset.
    processor->timerCallback();
    EXPECT_TRUE (processor->engine().rulebookLoaded.load());
    EXPECT_EQ (processor->engine().rulebookStatus, "Alpha Two");
    EXPECT_EQ (processor->engine().rulebook->document["gain"]["target_rms_dbfs"], -20);
    EXPECT_EQ (processor->engine().rulebookMtimeMs, secondTime);
    EXPECT_EQ (processor->engine().currentStyle.get(), "alpha");
    EXPECT_TRUE (takeResetRequest());

    processor->timerCallback();
    EXPECT_FALSE (takeResetRequest()) << "the same save is taken only once";

    // A save within the same second still counts as a change.
    rewriteAt (file, R"({ "name": "Alpha", "style_name": "Alpha Three" })", base, milliseconds (1600));
    processor->timerCallback();
    EXPECT_EQ (processor->engine().rulebookStatus, "Alpha Three");
    EXPECT_TRUE (takeResetRequest());
}

TEST_F (RulebookLoading, BrokenSaveChangesNothingAndIsRetriedUntilFixed)
{
    const auto file = write ("alpha", R"({ "name": "Alpha", "style_name": "Alpha Style" })");
    const auto base = std::filesystem::last_write_time (path (file));
    processor->loadRulebook ("alpha");
    const auto alphaTime = processor->engine().rulebookMtimeMs;
    takeResetRequest();

    // The three ways a save can go wrong: cut-off JSON, a style_name that is not text, and an
    // array at the top.
    for (const auto* broken : { R"({ "name": "Alpha", )", R"({ "name": "Alpha", "style_name": false })", "[]" })
    {
        SCOPED_TRACE (broken);
        // All three share one stamp, so later ticks must keep retrying the same time rather than
        // skip a time they have already seen.
        rewriteAt (file, broken, base, milliseconds (2500));
        for (int tick = 0; tick < 3; ++tick)
        {
            processor->timerCallback();
            EXPECT_TRUE (processor->engine().rulebookLoaded.load());
            EXPECT_EQ (processor->engine().rulebookStatus, "Alpha Style");
            expectAlphaStillActive (alphaTime);
            EXPECT_FALSE (takeResetRequest());
        }
    }

    // Fixed with the very same time stamp: the retry picks it up.
    rewriteAt (file, R"({ "name": "Alpha", "style_name": "Alpha Fixed" })", base, milliseconds (2500));
    processor->timerCallback();
    EXPECT_EQ (processor->engine().rulebookStatus, "Alpha Fixed");
    EXPECT_EQ (processor->engine().rulebookMtimeMs, fileModificationTimeMs (file));
    EXPECT_TRUE (takeResetRequest());
}

TEST_F (RulebookLoading, RulebookCreatedAfterStartUpIsPickedUp)
{
    // The constructor found no rulebook for its style.
    ASSERT_FALSE (processor->engine().rulebookLoaded.load());
    ASSERT_EQ (processor->engine().rulebookStatus, "(recipe not found)");
    // Even with nothing loaded, rulebook points to a holder with a null document, so it can still
    // be dereferenced.
    EXPECT_TRUE (processor->engine().rulebook->document.is_null());

    processor->timerCallback();
    EXPECT_FALSE (takeResetRequest());

    // This is the style the constructor chose. Writing its file lets the next tick's hot reload
    // take it.
    const auto style = processor->engine().currentStyle.get();
    write (style, R"({ "name": "Arrived" })");
    processor->timerCallback();
    EXPECT_TRUE (processor->engine().rulebookLoaded.load());
    EXPECT_EQ (processor->engine().rulebookStatus, "Arrived");
    EXPECT_EQ (processor->engine().currentStyle.get(), style);
    EXPECT_TRUE (takeResetRequest());
}

TEST_F (RulebookLoading, InvalidCurrentStyleIsNeverRead)
{
    ASSERT_TRUE (quenta::test::sandboxDataFolder().getChildFile ("escape.json").replaceWithText (R"({ "name": "Escaped" })"));
    // The style is set directly to a path outside the folder. The tick's reload must refuse it as
    // an id, so the escape file is never read and no reset is requested.
    processor->engine().currentStyle = "../escape";
    processor->timerCallback();
    EXPECT_FALSE (processor->engine().rulebookLoaded.load());
    EXPECT_NE (processor->engine().rulebook->name, "Escaped");
    EXPECT_FALSE (takeResetRequest());
}

TEST_F (RulebookLoading, NestingUpToTheBoundLoadsAndTicks)
{
    // 32 levels: the document object and 31 arrays inside it.
    write ("deepest", R"({ "name": "Deepest", "eq": )" + nested (31) + "}");
    processor->loadRulebook ("deepest");
    EXPECT_TRUE (processor->engine().rulebookLoaded.load());
    EXPECT_EQ (processor->engine().rulebook->name, "Deepest");
    processor->timerCallback();

    // 32 arrays plus the document object make 33 levels, one past the bound. The earlier rulebook
    // stays.
    write ("toodeep", R"({ "name": "TooDeep", "eq": )" + nested (32) + "}");
    processor->loadRulebook ("toodeep");
    EXPECT_FALSE (processor->engine().rulebookLoaded.load());
    EXPECT_EQ (processor->engine().rulebook->name, "Deepest");
}

TEST_F (RulebookLoading, BytesAndValuesUpToTheBoundLoadAndTick)
{
    write ("widest", holdingBytes ("Widest", rulebookLimits.maxBytes));
    // The file is exactly maxBytes on disk, so this load tests that the limit is inclusive.
    ASSERT_EQ (folder.getChildFile ("widest.json").getSize(), (juce::int64) rulebookLimits.maxBytes);
    processor->loadRulebook ("widest");
    EXPECT_TRUE (processor->engine().rulebookLoaded.load());
    EXPECT_EQ (processor->engine().rulebook->name, "Widest");
    processor->timerCallback();

    write ("fullest", holdingValues ("Fullest", rulebookLimits.maxValues));
    processor->loadRulebook ("fullest");
    EXPECT_TRUE (processor->engine().rulebookLoaded.load());
    EXPECT_EQ (processor->engine().rulebook->name, "Fullest");
    // Zeros fill maxValues - 3 places; the object, the name and the array make up the other three.
    EXPECT_EQ (processor->engine().rulebook->document["pad"].size(), rulebookLimits.maxValues - 3);
    processor->timerCallback();
}

// The window shows only "(recipe not found)"; the renderer, which has none,
// says why from the refusal the processor keeps.
TEST_F (RulebookLoading, ARefusedRulebookKeepsWhyUntilOneIsTaken)
{
    write ("broken", R"({ "name": "x", )");
    write ("mistyped", R"({ "style_name": 3 })");
    write ("toodeep", R"({ "eq": )" + nested (40) + "}");
    write ("toomany", holdingValues ("Many", rulebookLimits.maxValues + 1));
    // The name alone is maxBytes characters, so the wrapper pushes the file past the limit.
    write ("toolarge", R"({ "name": ")" + std::string (rulebookLimits.maxBytes, 'x') + R"(" })");
    // mkfifo, a POSIX call, makes a named pipe at pipe.json. It exists but is not a regular file.
    ASSERT_EQ (::mkfifo (folder.getChildFile ("pipe.json").getFullPathName().toRawUTF8(), 0600), 0);
    const auto pathOf = [this] (const char* style) { return folder.getChildFile (juce::String (style) + ".json").getFullPathName(); };

    // Each refusal starts with the file's full path and a reason. The exception is the bad id,
    // which is quoted with no path, since no file is tried.
    const std::pair<const char*, juce::String> cases[] {
        { "missing", pathOf ("missing") + ": no such file" },
        { "pipe", pathOf ("pipe") + ": not a regular file" },
        { "broken", pathOf ("broken") + ": [json.exception.parse_error" },
        { "mistyped", pathOf ("mistyped") + ": its style_name is not text" },
        { "toodeep", pathOf ("toodeep") + ": JSON document nested deeper than 32 levels" },
        { "toomany", pathOf ("toomany") + ": JSON document holds more than " + juce::String (rulebookLimits.maxValues) + " values" },
        { "toolarge", pathOf ("toolarge") + ": larger than " + juce::String (rulebookLimits.maxBytes) + " bytes" },
        { "../escape", "\"../escape\" is not a style id a rulebook file can have" },
    };
    for (const auto& [style, why] : cases)
    {
        processor->loadRulebook (style);
        EXPECT_FALSE (processor->engine().rulebookLoaded.load()) << style;
        const auto& refusal = processor->engine().rulebookRefusal;
        EXPECT_TRUE (refusal.startsWith (why)) << style << ": " << refusal;
        // Text after the first ".json" must not hold the folder path, so the path appears only
        // once in the message.
        EXPECT_FALSE (refusal.fromFirstOccurrenceOf (".json", false, false).contains (folder.getFullPathName()))
            << "the path once: " << refusal;
    }

    write ("good", R"({ "name": "Good" })");
    processor->loadRulebook ("good");
    EXPECT_TRUE (processor->engine().rulebookLoaded.load());
    // A successful load leaves the refusal empty.
    EXPECT_EQ (processor->engine().rulebookRefusal, juce::String());
}
