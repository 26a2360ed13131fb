// Every write that replaces a file goes through one checked path. A full disk
// cut the framework's streams short at their last buffered bytes, which they
// write as they are destroyed and whose failure they forget: a 0-byte or
// truncated file then replaced the earlier one, reported as written.
#include "rules/FileReplacement.h"
#include "support/FileSizeLimit.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>

namespace
{
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}
} // namespace

// /dev/full refuses every write as a full disk does (ENOSPC). A piece small
// enough to wait in the buffer is taken at first; the failure must still
// come out when the buffer goes to the file.
TEST (CheckedFileStream, AFailedWriteIsReportedUpToTheLastBufferedByte)
{
    struct Case
    {
        const char* name;
        std::size_t bytes;
        bool acceptedAtFirst;
    };
    const Case cases[] {
        { "a few bytes that wait in the buffer", 100, true },
        { "more than the buffer holds", 1 << 20, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        quenta::CheckedFileStream stream (::open ("/dev/full", O_WRONLY | O_CLOEXEC));
        const std::string bytes (c.bytes, 'x');
        EXPECT_EQ (stream.write (bytes.data(), bytes.size()), c.acceptedAtFirst);
        juce::String why;
        EXPECT_FALSE (stream.finish (why));
        EXPECT_EQ (why, juce::String (std::strerror (ENOSPC)));
        EXPECT_FALSE (stream.write ("more", 4)) << "a stream that failed takes nothing more";
    }

    // The same writes to a device that takes them.
    quenta::CheckedFileStream null (::open ("/dev/null", O_WRONLY | O_CLOEXEC));
    EXPECT_TRUE (null.write ("abc", 3));
    juce::String why;
    EXPECT_TRUE (null.finish (why)) << why;
}

// The disk fills up after `limit` bytes of the new file: at its last byte, in
// the middle, at once. Each time the earlier file stays byte for byte, no
// temporary file is left, and the error names the file and the cause.
TEST (FileReplacement, AWriteThatDoesNotFitLeavesTheEarlierFileAsItWas)
{
    const auto folder = quenta::test::freshScratchFolder ("file-replacement");
    const auto target = folder.getChildFile ("kept.json");
    const std::string earlier = "{ \"earlier\": true }";
    const std::string text (200000, 'n'); // past the stream's buffer, so both ways of writing are crossed

    struct Case
    {
        const char* name;
        std::size_t newBytes;
        rlim_t limit;
    };
    const Case cases[] {
        { "short of the last byte of a small text", 814, 813 },
        { "short of the last byte of a long text", text.size(), text.size() - 1 },
        { "half-way through a long text", text.size(), text.size() / 2 },
        { "no room at all", 814, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (target.replaceWithData (earlier.data(), earlier.size()));
        juce::String error;
        {
            const quenta::test::FileSizeLimit full (c.limit);
            EXPECT_FALSE (quenta::replaceFileWithText (target, juce::String (text.substr (0, c.newBytes)), error));
        }
        EXPECT_EQ (bytesOf (target), juce::MemoryBlock (earlier.data(), earlier.size()));
        EXPECT_EQ (error, "cannot write " + target.getFullPathName() + ": " + juce::String (std::strerror (EFBIG))
                              + "; the file already there is kept as it was");
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "no temporary file is left";
    }

    // With room for it, the text replaces the file whole, line ends as asked.
    juce::String error;
    {
        const quenta::test::FileSizeLimit roomy (814);
        EXPECT_TRUE (quenta::replaceFileWithText (target, "a\nb", error)) << error;
    }
    EXPECT_EQ (target.loadFileAsString(), "a\r\nb");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

// A folder that takes no file is found when the replacement starts, before
// anything is written: a missing one here, a read-only mount or a full table
// of files for a user (permissions do not stop root).
TEST (FileReplacement, AFolderThatTakesNoFileIsFoundBeforeAnyWrite)
{
    const auto folder = quenta::test::freshScratchFolder ("file-replacement");
    const auto target = folder.getChildFile ("missing/r.json");
    const quenta::FileReplacement replacement (target);
    EXPECT_FALSE (replacement.isOpen());
    EXPECT_EQ (replacement.problem(), "cannot write " + target.getFullPathName() + ": " + juce::String (std::strerror (ENOENT)));
    EXPECT_FALSE (target.getParentDirectory().exists());
}
