#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace quenta
{
// A file written through its descriptor that keeps the first failure of any
// write. The framework's file stream writes its last buffered bytes when it
// is destroyed and forgets whether that worked, so on a full disk a file cut
// short passed for a whole one; here every write, the last included, is
// checked, and `finish` says whether all of it reached the file. POSIX (Linux
// and Apple, the plug-in's platforms).
class CheckedFileStream final : public juce::OutputStream
{
public:
    // Takes over `descriptor`; a negative one (an open that failed) makes a
    // stream that refuses everything with `errorOfOpen`.
    explicit CheckedFileStream (int descriptor, int errorOfOpen = 0);
    ~CheckedFileStream() override;

    bool write (const void* data, std::size_t numBytes) override;
    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }

    // Writes out what is buffered, syncs the file to its device and closes it.
    // True when every byte ever handed to the stream reached the file; false
    // with `why` (the system's word for the first failure) otherwise.
    bool finish (juce::String& why);

    bool hasFailed() const noexcept { return error != 0; }
    juce::String failure() const;

private:
    bool writeOut (const char* data, std::size_t numBytes);
    bool writeBuffer();

    int descriptor;
    int error = 0;
    std::vector<char> buffer;
    std::size_t buffered = 0;
    juce::int64 position = 0;
};

// A file replaced whole: written into a temporary file beside it, checked to
// its last byte and synced, and only then renamed over it. Until then, and
// whenever anything fails, the file stays as it was, and the temporary file
// goes when this does. A folder that takes no file (a read-only mount, which
// stops root where permissions do not) shows at construction.
class FileReplacement
{
public:
    // The temporary file is hidden (".name_temp…"): one a crash or kill -9
    // leaves behind stays out of listings and globs, where a stem glob would
    // take a half-written mix for a stem.
    explicit FileReplacement (const juce::File& target);
    ~FileReplacement();

    FileReplacement (const FileReplacement&) = delete;
    FileReplacement& operator= (const FileReplacement&) = delete;

    const juce::File& temporaryFile() const noexcept { return temporary.getFile(); }

    // Whether the temporary file could be made; `problem` says why not.
    bool isOpen() const noexcept { return opened; }

    // Where the new content goes, until `finishWriting`.
    juce::OutputStream& stream() noexcept { return file; }

    // The same stream for a writer that insists on owning its stream (the
    // framework's audio writers delete theirs): deleting it leaves the file
    // open, so this object still finishes and checks it.
    std::unique_ptr<juce::OutputStream> lendStream();

    // Finishes the temporary file: true when all of it was written; false
    // with `error` set (and the temporary file removed) otherwise.
    bool finishWriting (juce::String& error);

    // Finishes the temporary file when that is still to do, then renames it
    // over the target. False, with `error` set and the target as it was,
    // when either fails.
    bool replaceTarget (juce::String& error);

    // "cannot write <target>: <why>" once anything has failed; empty before.
    juce::String problem() const;

private:
    juce::String describe (const juce::String& why) const;

    const juce::File target;
    const juce::TemporaryFile temporary;
    CheckedFileStream file;
    bool opened = false;
    bool finished = false;
    bool replaced = false;
    juce::String failure;
};

// Replaces `target`'s content with `text` as UTF-8 without a byte-order mark,
// every line end written as `lineEnd`, through a hidden temporary file. False
// with `error` set, and the file as it was, when any of it fails.
bool replaceFileWithText (const juce::File& target, const juce::String& text, juce::String& error,
                          const char* lineEnd = "\r\n");
} // namespace quenta
