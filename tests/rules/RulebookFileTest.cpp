/*
 * Tests the rulebook file layer. It covers turning paths and style ids into file names, loading a
 * file into an ordered JSON document with a name, and telling regular files apart. It also checks
 * modification times read in milliseconds and writes under sanitised names that keep the earlier
 * file when a write fails. The fixture gives each test an empty rulebooks folder inside the
 * sandbox data folder and clears it afterwards. loadRulebookFile reports failures by throwing.
 * writeRulebookFile instead returns a WrittenRulebook that carries the file, a written flag and a
 * problem text.
 */
#include "rules/RulebookFile.h"
#include "support/FileSizeLimit.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace
{
class RulebookFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starting from an empty data folder keeps files from earlier tests out of the lookups and
        // the child count below.
        quenta::test::clearDataFolder();
        folder = quenta::test::sandboxDataFolder().getChildFile ("rulebooks");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { quenta::test::clearDataFolder(); }

    juce::File write (const juce::String& fileName, const juce::String& text) const
    {
        const auto file = folder.getChildFile (fileName);
        // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that
        // returns a value; a failed write is recorded and the test goes on.
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    // The full path as a std::string, the form loadRulebookFile and std::filesystem take here.
    static std::string pathOf (const juce::File& file) { return file.getFullPathName().toStdString(); }

    juce::File folder;
};
} // namespace

// From the table: both slash and backslash end the folder part, only the last extension is removed
// ("a.b.json" gives "a.b"), a dot in a folder name is not an extension, and ".json" alone leaves
// an empty stem.
TEST (RulebookFileStem, CutsFolderAndLastExtension)
{
    const std::vector<std::pair<std::string, std::string>> cases {
        { "/home/u/.quenta/rulebooks/smooth.json", "smooth" },
        { "/r/a.b.json", "a.b" },
        { "C:\\r\\win.json", "win" },
        { "/r/mixed\\back.json", "back" },
        { "noextension", "noextension" },
        { "/r.d/noextension", "noextension" },
        { "/r/.json", "" },
    };

    for (const auto& [path, stem] : cases)
        EXPECT_EQ (rulebookFileStem (path), stem) << path;
}

TEST (RulebookStyleId, PathsOutsideTheRulebookFolderAreRefused)
{
    // Every refused id is empty or contains "..", "/" or "\\", anywhere in it (as "x..y" shows). A
    // refused id yields a default-constructed juce::File.
    for (const auto* id : { "", "..", "../secrets", "a/b", "/etc/passwd", "a\\b", "x..y" })
    {
        EXPECT_FALSE (isValidStyleId (id)) << id;
        EXPECT_EQ (rulebookFileForStyle (id), juce::File()) << id;
    }

    // Ordinary ids, including the reference panel's own, become `<id>.json` in the folder.
    for (const auto* utf8 : { "blank", "__session_ref__", "My Reference 2", "v1.2", "~home", "Café" })
    {
        // fromUTF8 so that the non-ASCII character in "Café" is decoded as UTF-8.
        const auto id = juce::String::fromUTF8 (utf8);
        EXPECT_TRUE (isValidStyleId (id)) << utf8;
        const auto file = rulebookFileForStyle (id);
        EXPECT_EQ (file.getParentDirectory(), rulebooksFolder()) << utf8;
        EXPECT_EQ (file.getFileName(), id + ".json") << utf8;
    }
}

// The document keeps key order, so its first key stays "zeta". The name comes from "name" when
// present; otherwise it is the file stem, "a.b" for a.b.json.
TEST_F (RulebookFile, ParsesInFileOrderAndNamesTheHolder)
{
    const auto named = write ("x.json", R"({ "zeta": 1, "name": "Named", "alpha": 2 })");
    const auto book = loadRulebookFile (pathOf (named));
    EXPECT_EQ (book.name, "Named");
    ASSERT_TRUE (book.document.is_object());
    EXPECT_EQ (book.document.begin().key(), "zeta");

    const auto unnamed = write ("a.b.json", R"({ "gain": {} })");
    EXPECT_EQ (loadRulebookFile (pathOf (unnamed)).name, "a.b");
}

// Each failure has its own exception type. A missing file throws runtime_error naming the path.
// Broken or empty text throws the parser's parse_error. A document that is not an object, or a
// name that is not a string, throws type_error.
TEST_F (RulebookFile, ReportsEachKindOfBadFile)
{
    const auto missing = folder.getChildFile ("missing.json");
    try
    {
        loadRulebookFile (pathOf (missing));
        FAIL() << "a missing file must throw";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_EQ (std::string (error.what()), "Rulebook: cannot open " + pathOf (missing));
    }

    EXPECT_THROW (loadRulebookFile (pathOf (write ("broken.json", R"({ "name": "x", )"))), nlohmann::ordered_json::parse_error);
    EXPECT_THROW (loadRulebookFile (pathOf (write ("empty.json", ""))), nlohmann::ordered_json::parse_error);

    try
    {
        loadRulebookFile (pathOf (write ("array.json", "[1, 2]")));
        FAIL() << "a document that is not an object must throw";
    }
    catch (const nlohmann::ordered_json::type_error& error)
    {
        // The id and the message together identify a value() call made on the array document.
        EXPECT_EQ (error.id, 306);
        EXPECT_NE (std::string (error.what()).find ("cannot use value() with array"), std::string::npos);
    }

    EXPECT_THROW (loadRulebookFile (pathOf (write ("number_name.json", R"({ "name": 5 })"))), nlohmann::ordered_json::type_error);
}

TEST_F (RulebookFile, RegularFilesOnly)
{
    // Only an existing regular file counts: a missing path, a folder with a .json name and a
    // default juce::File are all refused.
    EXPECT_TRUE (isRegularRulebookFile (write ("real.json", "{}")));
    EXPECT_FALSE (isRegularRulebookFile (folder.getChildFile ("missing.json")));

    const auto asFolder = folder.getChildFile ("folder.json");
    ASSERT_TRUE (asFolder.createDirectory());
    EXPECT_FALSE (isRegularRulebookFile (asFolder));
    EXPECT_FALSE (isRegularRulebookFile (juce::File()));
}

// The framework reports whole seconds on Linux; two saves within one second
// must still read as different times.
TEST_F (RulebookFile, ModificationTimeKeepsMilliseconds)
{
    const auto file = write ("timed.json", "{}");
    const auto path = std::filesystem::path (pathOf (file));
    const auto before = fileModificationTimeMs (file);
    ASSERT_GT (before, 0);

    // Each step moves the time from its current value, so the differences add up: 250 first, then
    // 250 + 1001 = 1251.
    std::filesystem::last_write_time (path, std::filesystem::last_write_time (path) + std::chrono::milliseconds (250));
    EXPECT_EQ (fileModificationTimeMs (file) - before, 250);

    std::filesystem::last_write_time (path, std::filesystem::last_write_time (path) + std::chrono::milliseconds (1001));
    EXPECT_EQ (fileModificationTimeMs (file) - before, 1251);

    // A missing file or a default juce::File gives 0 instead of failing.
    EXPECT_EQ (fileModificationTimeMs (folder.getChildFile ("missing.json")), 0);
    EXPECT_EQ (fileModificationTimeMs (juce::File()), 0);
}

TEST_F (RulebookFile, WrittenUnderASanitisedName)
{
    // The rulebooks folder is removed first, so writeRulebookFile has to create it itself. From
    // the table: the name is trimmed; "/", "." and "~" become "_"; a blank name becomes
    // "reference"; a long name is cut to 40 characters (26 + 14 letters in the last row).
    folder.deleteRecursively();
    const std::pair<const char*, const char*> cases[] {
        { "__session_ref__", "__session_ref__.json" },
        { " Drums / Bus ", "Drums _ Bus.json" },
        { "a/b.c", "a_b_c.json" },
        { "../../escape", "______escape.json" },
        { "~home", "_home.json" },
        { "", "reference.json" },
        { "   ", "reference.json" },
        { "My-Reference 2", "My-Reference 2.json" },
        { "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwx", "abcdefghijklmnopqrstuvwxyzabcdefghijklmn.json" },
    };
    for (const auto& [name, fileName] : cases)
    {
        const auto saved = writeRulebookFile (name, "{\n  \"name\": \"x\"\n}");
        const auto& file = saved.file;
        EXPECT_TRUE (saved.written) << name;
        EXPECT_EQ (file.getParentDirectory(), folder) << name;
        EXPECT_EQ (file.getFileName(), fileName) << name;
        ASSERT_TRUE (file.existsAsFile()) << name;
        // The saved text has its line breaks written as CRLF, as the expected content shows.
        EXPECT_EQ (file.loadFileAsString(), "{\r\n  \"name\": \"x\"\r\n}") << name;
    }

    // A folder in the way: the file is returned, and is not one.
    ASSERT_TRUE (folder.getChildFile ("taken.json").getChildFile ("keep").create());
    // "taken" maps to taken.json, which is a non-empty folder, so nothing can be written there and
    // written stays false.
    const auto taken = writeRulebookFile ("taken", "{}");
    EXPECT_FALSE (taken.written);
    EXPECT_FALSE (taken.file.existsAsFile());
}

// `--match` on a full disk turned an 814-byte reference rulebook into an
// empty file, and the window's "keep a reference" writes through the same
// call. The disk fills up here at once, or short of the new text's last byte.
TEST_F (RulebookFile, AWriteThatDoesNotFitKeepsTheEarlierRulebook)
{
    const auto earlier = write ("__session_ref__.json", R"({ "name": "Reference Match", "flat_default": true })");
    const auto before = earlier.loadFileAsString();
    // 772 filler characters plus the fixed text come to exactly 814 bytes, asserted next. A limit
    // of 813 therefore stops the write one byte short, and a limit of 0 stops it at once.
    const std::string text = R"({ "name": "Reference Match", "notes": ")" + std::string (772, 'n') + "\" }";
    ASSERT_EQ (text.size(), 814u);

    for (const rlim_t limit : { rlim_t { 0 }, rlim_t { 813 } })
    {
        SCOPED_TRACE (limit);
        WrittenRulebook saved;
        {
            // The limit lasts only for this block, so the checks below run without it.
            const quenta::test::FileSizeLimit full (limit);
            saved = writeRulebookFile ("__session_ref__", juce::String (text));
        }
        EXPECT_FALSE (saved.written);
        EXPECT_EQ (saved.file, earlier);
        // The problem text names the file, gives the system's message for EFBIG and says that the
        // old file is left as it was.
        EXPECT_EQ (saved.problem, "cannot write " + earlier.getFullPathName() + ": " + juce::String (std::strerror (EFBIG))
                                      + "; the file already there is kept as it was");
        EXPECT_EQ (earlier.loadFileAsString(), before);
        // Exactly one entry remains in the folder, the earlier rulebook, so the failed write left
        // no file of its own behind.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "no temporary file is left";
    }
}
