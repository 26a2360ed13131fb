#pragma once

#include "rules/BoundedJson.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace quenta
{
// The one way the plug-in and its tools read a file that someone else put
// there (`~/.quenta/*.json`, rulebooks, model files, the renderer's stems): a
// regular file only, never more than a bound. Opening a FIFO would block the
// caller until a writer comes, a link to a device can stream without end, and
// a runaway file would be read whole by every instance in the host. POSIX
// (Linux and Apple, the plug-in's platforms).
struct FileRead
{
    enum class Failure
    {
        none,
        missing,          // no such file, or a folder on its path is missing
        notRegularFile,   // a folder, FIFO, socket or device (links followed)
        tooLarge,         // more bytes than the bound
        unreadable        // no permission, or the read itself failed
    };

    std::string bytes;
    Failure failure = Failure::none;
    std::size_t maxBytes = 0;   // the bound it was read within

    explicit operator bool() const noexcept { return failure == Failure::none; }

    // Why the file was not read, for status lines and error texts:
    // "no such file", "not a regular file", "larger than <n> bytes",
    // "cannot be read"; empty when it was.
    std::string why() const;
};

// The whole of the file at `utf8Path` when it is a regular file of at most
// `maxBytes` bytes. Never blocks on a FIFO or device, and never reads past the
// bound, also when the file grows while it is read. Never throws (bar memory).
FileRead readFileWithin (const std::string& utf8Path, std::size_t maxBytes);
FileRead readFileWithin (const juce::File& file, std::size_t maxBytes);

// True for an existing regular file (symbolic links followed). For files read
// by a library of their own (the listening models), which would block on a FIFO.
bool isRegularFile (const juce::File& file);

// A regular file held open for readers that take it piece by piece (the
// renderer's stems), opened by the same rules as readFileWithin: never a
// FIFO, device or folder, and without blocking.
class RegularFile
{
public:
    explicit RegularFile (const std::string& utf8Path);
    ~RegularFile();
    RegularFile (RegularFile&&) noexcept;
    RegularFile& operator= (RegularFile&&) = delete;
    RegularFile (const RegularFile&) = delete;
    RegularFile& operator= (const RegularFile&) = delete;

    FileRead::Failure failure() const noexcept { return problem; }
    explicit operator bool() const noexcept { return problem == FileRead::Failure::none; }

    // Its size when it was opened.
    std::int64_t size() const noexcept { return bytes; }

    // Up to `count` bytes from `offset`; fewer at the end of the file, -1 when
    // the read fails.
    std::int64_t readAt (void* destination, std::size_t count, std::int64_t offset) const noexcept;

private:
    int descriptor = -1;
    FileRead::Failure problem = FileRead::Failure::none;
    std::int64_t bytes = 0;
};

// A file that the bounded reader refused, or JSON in it that it could not take.
struct FileRefused : std::runtime_error
{
    FileRefused (FileRead::Failure failureIn, const std::string& what)
        : std::runtime_error (what), failure (failureIn) {}

    FileRead::Failure failure;
};

// A JSON document from a file, read and parsed within `limits`. Throws
// FileRefused when the file cannot be taken (its text "<path>: <why>"),
// JsonLimitExceeded past a limit, and the JSON library's parse error for
// text that is not JSON.
nlohmann::ordered_json readJsonFile (const juce::File& file, JsonLimits limits);

// The same as the framework's var, holding only the members `names` holds
// (see parseJsonToVar), or nothing when the file is missing, not a regular
// file, past a limit or not JSON. When `why` is given, a file that is there
// but refused leaves there why ("larger than 65536 bytes", "not JSON"...); a
// missing one leaves it empty. Never throws.
std::optional<juce::var> readJsonFileToVar (const juce::File& file, JsonLimits limits, const JsonMemberNames& names,
                                            std::string* why = nullptr);

// The user's small settings files in `~/.quenta` (session.json, config.json,
// brain.json, install.json, my_plugins.json): a few hundred bytes, a few
// levels, a few dozen values. 64 kilobytes, 32 levels and a thousand values
// leave a hand-written file plenty of room. They are kept that low since
// every instance reads session.json on every tick, into the framework's
// objects (see parseJsonToVar): a megabyte of text in it made a render of
// 5 s take 3 s more, a megabyte of keys six minutes more.
inline constexpr JsonLimits settingsFileLimits { 64 * 1024, 32, 1024 };
} // namespace quenta
