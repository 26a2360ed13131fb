// `~/.quenta/my_plugins.json`: its entries, and when it is read again.
#include "rules/PluginChoiceFile.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

using namespace quenta::test;

// readPluginChoice gives a choice only when the category's entry is an object. Its identifier and
// format are turned into text (42 becomes "42", 3.5 becomes "3.5"), and a missing key gives empty
// text. An entry of any other shape, a missing entry or assignments that are not an object all
// give a default PluginChoice.
TEST (PluginChoiceFile, AnEntryIsReadAsTextOnlyWhenItIsAnObject)
{
    struct Case
    {
        const char* what;
        const char* assignments;
        PluginChoice expected;
    };
    const Case cases[] {
        { "identifier and format", R"({"eq": {"identifier": "/x/EQ.vst3", "format": "VST3", "extra": 1}})", { "/x/EQ.vst3", "VST3" } },
        { "numbers become their text", R"({"eq": {"identifier": 42, "format": 3.5}})", { "42", "3.5" } },
        { "missing keys are empty", R"({"eq": {"format": "LV2"}})", { "", "LV2" } },
        { "an entry that is not an object", R"({"eq": "http://x/eq"})", {} },
        { "an entry that is an array", R"({"eq": ["http://x/eq", "LV2"]})", {} },
        { "no entry for the category", R"({"reverb": {"identifier": "r", "format": "LV2"}})", {} },
        { "assignments that are not an object", R"(["eq"])", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (readPluginChoice (juce::JSON::parse (c.assignments), "eq"), c.expected);
    }
    // An argument with nothing parsed into it also gives the empty choice.
    EXPECT_EQ (readPluginChoice ({}, "eq"), PluginChoice {}) << "no assignments at all";
}

namespace
{
// Clears the sandbox data folder when built and when destroyed, so each test starts without
// my_plugins.json and leaves none behind. Every time written is base plus an offset that the test
// chooses.
struct SettingsFile
{
    SettingsFile() { clearDataFolder(); }
    ~SettingsFile() { clearDataFolder(); }

    // Writes the file and gives it the time `base` + `milliseconds`.
    void write (const juce::String& text, int milliseconds)
    {
        // clearDataFolder may have removed the folder, so it is created before the stream opens.
        path.getParentDirectory().createDirectory();
        // trunc replaces the earlier content. The temporary stream closes at the end of the
        // statement, so setTime afterwards stamps the finished file.
        std::ofstream (path.getFullPathName().toStdString(), std::ios::trunc) << text;
        setTime (milliseconds);
    }

    void setTime (int milliseconds)
    {
        // The time is set directly, so the tests decide which time refresh sees instead of
        // depending on the clock between writes.
        std::filesystem::last_write_time (path.getFullPathName().toStdString(), base + std::chrono::milliseconds (milliseconds));
    }

    juce::File path = sandboxDataFolder().getChildFile ("my_plugins.json");
    // Declared after path, so it is built from an already initialised path.
    PluginChoiceFile file { path };
    // A whole second, so that +300 ms stays within it.
    std::filesystem::file_time_type base = std::chrono::time_point_cast<std::chrono::seconds> (std::filesystem::file_time_type::clock::now());
};

// An enabled file with compressor and delay fully assigned and a "bus" entry that has only an
// identifier; the tests below rely on its compressor identifier "c1".
const char* const compressorOn = R"({"enabled": true, "assignments": {"compressor": {"identifier": "c1", "format": "LV2"},
                                     "delay": {"identifier": "d1", "format": "VST3"}, "bus": {"identifier": "x"}}})";
} // namespace

// refresh compares the file's time to the millisecond. The same time keeps the cached choices even
// when the content changed, a different time within the same second rereads the file, and
// forceReread skips the comparison once.
TEST (PluginChoiceFile, IsReadAgainWhenItsTimeChangesEvenWithinASecond)
{
    SettingsFile s;
    // With no file, refresh reports the assignments as disabled.
    EXPECT_FALSE (s.file.refresh().enabled) << "no file yet";

    s.write (compressorOn, 0);
    auto choices = s.file.refresh();
    EXPECT_TRUE (choices.enabled);
    EXPECT_EQ (choices.assignments[(size_t) RackSlot::compressor], (PluginChoice { "c1", "LV2" }));
    EXPECT_EQ (choices.assignments[(size_t) RackSlot::delay], (PluginChoice { "d1", "VST3" }));
    // compressorOn has no eq entry, so that slot keeps the default choice.
    EXPECT_EQ (choices.assignments[(size_t) RackSlot::eq], PluginChoice {});

    // New content under the same time is not looked at...
    s.write (R"({"enabled": false})", 0);
    // Offset 0 again, so the time equals the one already read and refresh returns the cached,
    // still enabled choices.
    EXPECT_TRUE (s.file.refresh().enabled);

    // ...a time 300 ms later, within the same second, is.
    s.setTime (300);
    EXPECT_FALSE (s.file.refresh().enabled);
    // current() returns what the last refresh read; the new content has no assignments, so the
    // compressor slot is now empty.
    EXPECT_EQ (s.file.current().assignments[(size_t) RackSlot::compressor], PluginChoice {});

    // A choice made in an instance reads the file whatever its time.
    s.write (compressorOn, 300);
    // The content is compressorOn again, but its time is still base + 300, the time last read, so
    // the disabled state stays.
    EXPECT_FALSE (s.file.refresh().enabled);
    s.file.forceReread();
    // After forceReread, the next refresh reads the file even though its time is unchanged.
    EXPECT_TRUE (s.file.refresh().enabled);
}

// When the file cannot be used, unparsable text or text that is not an object keeps the choices
// already read. An object whose enabled is not JSON true disables them, a deleted file clears
// them, and a folder at the path reads as disabled.
TEST (PluginChoiceFile, AnUnreadableFileKeepsTheAssignmentsAndAMissingOneClearsThem)
{
    SettingsFile s;
    s.write (compressorOn, 0);
    s.file.refresh();

    struct Case
    {
        const char* what;
        const char* text;
        bool enabled;
    };
    const Case unparsable[] {
        { "not JSON", "{\"enabled\": tr", true },
        { "JSON but not an object", "[true]", true },
        { "empty", "", true },
    };
    // Each write adds 100 ms to the time, so every refresh sees a new time and really rereads:
    // 100, 200 and 300 for the three bad texts.
    int time = 0;
    for (const auto& c : unparsable)
    {
        SCOPED_TRACE (c.what);
        s.write (c.text, time += 100);
        EXPECT_EQ (s.file.refresh().enabled, c.enabled);
        // The "c1" assignment from compressorOn survives each bad read.
        EXPECT_EQ (s.file.current().assignments[0].identifier, "c1");
    }

    // Only a JSON true switches the assignments on.
    for (const char* notTrue : { R"({"enabled": 1})", R"({"enabled": "true"})", R"({})" })
    {
        SCOPED_TRACE (notTrue);
        // Enabled again before each candidate, so the false that follows comes from the candidate
        // itself.
        s.write (compressorOn, time += 100);
        ASSERT_TRUE (s.file.refresh().enabled);
        s.write (notTrue, time += 100);
        EXPECT_FALSE (s.file.refresh().enabled);
    }

    s.write (compressorOn, time += 100);
    s.file.refresh();
    ASSERT_TRUE (s.path.deleteFile());
    EXPECT_FALSE (s.file.refresh().enabled);
    // Deleting the file clears the assignments as well as disabling them.
    EXPECT_EQ (s.file.current().assignments[0], PluginChoice {});

    // Put back as it was, with its old time: read again all the same.
    s.write (compressorOn, time);
    EXPECT_TRUE (s.file.refresh().enabled);

    ASSERT_TRUE (s.path.deleteFile());
    ASSERT_TRUE (s.path.createDirectory());
    EXPECT_FALSE (s.file.refresh().enabled) << "a folder in its place";
    s.path.deleteRecursively();
}
