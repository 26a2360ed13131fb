// The one reader of files from outside: regular files only, never past its
// bound, never blocking.
#include "rules/BoundedFile.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Failure = quenta::FileRead::Failure;

// Each test gets its own fixture object, so `folder` is a fresh scratch folder per test, and every
// helper below creates its file inside it.
class BoundedFile : public ::testing::Test
{
protected:
    juce::File write (const char* name, const std::string& bytes) const
    {
        const auto file = folder.getChildFile (name);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is returned; binary mode writes the bytes unchanged.
        std::ofstream (file.getFullPathName().toStdString(), std::ios::binary) << bytes;
        return file;
    }

    juce::File link (const char* name, const juce::File& target) const
    {
        const auto file = folder.getChildFile (name);
        // create_symlink does not need the target to exist, which is how the dangling-link case is
        // made.
        std::filesystem::create_symlink (target.getFullPathName().toStdString(), file.getFullPathName().toStdString());
        return file;
    }

    juce::File fifo (const char* name) const
    {
        const auto file = folder.getChildFile (name);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions
        // returning void.
        EXPECT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
        return file;
    }

    // A file that claims `bytes` without taking the disk space.
    juce::File sparse (const char* name, std::uintmax_t bytes) const
    {
        const auto file = write (name, "");
        // resize_file extends the empty file with zero bytes, so its reported size is `bytes` and
        // a size check can refuse it without reading anything.
        std::filesystem::resize_file (file.getFullPathName().toStdString(), bytes);
        return file;
    }

    const juce::File folder = quenta::test::freshScratchFolder ("bounded-file");
};

struct Timed
{
    quenta::FileRead read;
    double ms;
};

// steady_clock times the read so a test can tell a prompt refusal from a read that blocked, for
// example on a FIFO with no writer.
Timed timedRead (const juce::File& file, std::size_t maxBytes)
{
    const auto start = std::chrono::steady_clock::now();
    auto read = quenta::readFileWithin (file, maxBytes);
    return { std::move (read), std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count() };
}
} // namespace

TEST_F (BoundedFile, EachKindOfFileIsTakenOrRefusedAtOnce)
{
    const auto regular = write ("regular.json", "{\"a\": 1}");
    struct Case
    {
        const char* what;
        juce::File file;
        Failure failure;
        std::string bytes;
    };
    // With a bound of 64, the 64-byte file is taken and the 65-byte one is refused as tooLarge. A
    // path through a regular file, a dangling link and an empty juce::File all count as missing.
    // Links are judged by their target, so a link to a FIFO or a device is notRegularFile.
    const Case cases[] {
        { "a regular file", regular, Failure::none, "{\"a\": 1}" },
        { "an empty file", write ("empty.json", ""), Failure::none, "" },
        { "exactly at the bound", write ("at.json", std::string (64, 'x')), Failure::none, std::string (64, 'x') },
        { "a link to a regular file", link ("link.json", regular), Failure::none, "{\"a\": 1}" },
        { "one byte past the bound", write ("over.json", std::string (65, 'x')), Failure::tooLarge, "" },
        { "a file claiming 200 MB", sparse ("huge.json", 200u * 1024 * 1024), Failure::tooLarge, "" },
        { "missing", folder.getChildFile ("missing.json"), Failure::missing, "" },
        { "a dangling link", link ("dangling.json", folder.getChildFile ("gone")), Failure::missing, "" },
        { "inside a file, not a folder", regular.getChildFile ("x.json"), Failure::missing, "" },
        { "no path at all", juce::File(), Failure::missing, "" },
        { "a folder", folder, Failure::notRegularFile, "" },
        { "a FIFO without a writer", fifo ("fifo.json"), Failure::notRegularFile, "" },
        { "a link to a FIFO", link ("fifo-link.json", folder.getChildFile ("fifo.json")), Failure::notRegularFile, "" },
        { "a link to /dev/zero", link ("zero.json", juce::File ("/dev/zero")), Failure::notRegularFile, "" },
        { "a link to /dev/urandom", link ("random.json", juce::File ("/dev/urandom")), Failure::notRegularFile, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto [read, ms] = timedRead (c.file, 64);
        EXPECT_EQ (read.failure, c.failure);
        // A read converts to true exactly when its failure is none, whatever the case.
        EXPECT_EQ ((bool) read, c.failure == Failure::none);
        EXPECT_EQ (read.bytes, c.bytes);
        // 100 ms is far below what a blocked open or a 200 MB read would take.
        EXPECT_LT (ms, 100.0);
    }
}

TEST_F (BoundedFile, SaysWhyInPlainWords)
{
    EXPECT_EQ (quenta::readFileWithin (folder.getChildFile ("missing"), 10).why(), "no such file");
    EXPECT_EQ (quenta::readFileWithin (folder, 10).why(), "not a regular file");
    // "01234567890" is 11 bytes, one past the bound of 10; the 10-byte file on the next line
    // passes and its why() is empty.
    EXPECT_EQ (quenta::readFileWithin (write ("big", "01234567890"), 10).why(), "larger than 10 bytes");
    EXPECT_EQ (quenta::readFileWithin (write ("small", "0123456789"), 10).why(), "");

    if (::geteuid() != 0) // the superuser reads whatever the permissions say
    {
        const auto locked = write ("locked", "{}");
        // Mode 0 removes every permission bit, so the file is still a regular file but opening it
        // fails, giving unreadable rather than missing.
        ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0), 0);
        const auto read = quenta::readFileWithin (locked, 10);
        EXPECT_EQ (read.failure, Failure::unreadable);
        EXPECT_EQ (read.why(), "cannot be read");
    }
}

TEST_F (BoundedFile, NamesTheFileAndTheLimitThatRefusedIt)
{
    try
    {
        // Limits of 100 bytes, depth 4 and 100 values; the FIFO is refused before any parse.
        quenta::readJsonFile (fifo ("session.json"), { 100, 4, 100 });
        FAIL() << "a FIFO must be refused";
    }
    catch (const quenta::FileRefused& refused)
    {
        EXPECT_EQ (refused.failure, Failure::notRegularFile);
        // The message is the full path, then ": ", then the same text why() gives.
        EXPECT_EQ (std::string (refused.what()), folder.getChildFile ("session.json").getFullPathName().toStdString() + ": not a regular file");
    }

    // Five nested arrays exceed depth 4, so the limit exception is thrown instead of a parse
    // error.
    EXPECT_THROW (quenta::readJsonFile (write ("deep.json", std::string (5, '[') + std::string (5, ']')), { 100, 4, 100 }), quenta::JsonLimitExceeded);
    // A syntax error surfaces as the library's own parse_error, not as FileRefused.
    EXPECT_THROW (quenta::readJsonFile (write ("broken.json", "{"), { 100, 4, 100 }), nlohmann::ordered_json::parse_error);
    // ordered_json keeps keys in document order, so "b" stays first.
    EXPECT_EQ (quenta::readJsonFile (write ("good.json", R"({"b": 2, "a": 1})"), { 100, 4, 100 }).begin().key(), "b");
}

// What crashed or hung the host when the framework's parser read these.
TEST_F (BoundedFile, HostileJsonGivesNothingWithoutHarm)
{
    // Only these member names become properties of the resulting var.
    const quenta::JsonMemberNames names { "engineer", "n" };
    const std::pair<const char*, std::string> hostile[] {
        { "100,000 nested brackets", std::string (100000, '[') + std::string (100000, ']') },
        { "100,000 nested objects, unclosed", [] { std::string s; for (int i = 0; i < 100000; ++i) s += "{\"a\":"; return s; }() },
        { "a number past double range", R"({"engineer": 1e99999})" },
        { "not JSON", "engineer = x" },
        { "invalid UTF-8", "{\"engineer\": \"\xff\xfe\"}" },
    };
    // Every hostile text gives nullopt rather than an exception or a crash.
    for (const auto& [what, text] : hostile)
        EXPECT_EQ (quenta::readJsonFileToVar (write ("hostile.json", text), quenta::settingsFileLimits, names), std::nullopt) << what;

    // Where the framework's parser overflowed a signed 64-bit integer.
    const auto huge = quenta::readJsonFileToVar (write ("huge.json", R"({"n": -99999999999999999999999})"), quenta::settingsFileLimits, names);
    // A value beyond 64-bit range is kept as a double instead of being refused, so
    // -99999999999999999999999 becomes -1e23.
    ASSERT_TRUE (huge.has_value());
    EXPECT_DOUBLE_EQ ((double) huge->getProperty ("n", {}), -1e23);
}
