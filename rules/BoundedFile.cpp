/*
 * Reads a file into memory only when it is a regular file no larger than a given bound, and
 * otherwise says why it was refused. RegularFile checks the path with stat, opens it non-blocking,
 * then checks the open descriptor again with fstat and keeps its size. readFileWithin sizes a
 * buffer from that size, fills it with pread, and keeps reading to catch a file that grew past the
 * bound. The JSON readers hand the bytes to the parsers under the same limits: readJsonFile throws
 * FileRefused, readJsonFileToVar returns nothing.
 */
#include "rules/BoundedFile.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenta
{
namespace
{
using Failure = FileRead::Failure;

// Carries only the failure and the bound, with no bytes, so why() can name the bound for tooLarge.
FileRead refused (Failure failure, std::size_t maxBytes)
{
    FileRead read;
    read.failure = failure;
    read.maxBytes = maxBytes;
    return read;
}

Failure failureOfOpen (int error)
{
    // A path that does not resolve (no entry, a component that is not a directory, a name too
    // long) counts as missing; any other error, such as a permission error, counts as unreadable.
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG ? Failure::missing : Failure::unreadable;
}
} // namespace

RegularFile::RegularFile (const std::string& utf8Path)
{
    // An embedded NUL would cut the C path short and name another file, so such a path counts as
    // missing, like an empty one.
    if (utf8Path.empty() || utf8Path.find ('\0') != std::string::npos)
    {
        problem = Failure::missing;
        return;
    }

    // Looked at before it is opened, so a device is never opened at all
    // (opening some has effects of their own).
    struct stat info {};
    if (::stat (utf8Path.c_str(), &info) != 0)
    {
        problem = failureOfOpen (errno);
        return;
    }
    if (! S_ISREG (info.st_mode))
    {
        problem = Failure::notRegularFile;
        return;
    }

    // The path may have been replaced since: non-blocking, a FIFO put there
    // now still opens at once, and the descriptor's own status decides.
    descriptor = ::open (utf8Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        problem = failureOfOpen (errno);
    else if (::fstat (descriptor, &info) != 0)
        problem = Failure::unreadable;
    else if (! S_ISREG (info.st_mode))
        problem = Failure::notRegularFile;
    else
        bytes = (std::int64_t) info.st_size;
}

RegularFile::~RegularFile()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

RegularFile::RegularFile (RegularFile&& other) noexcept
    : descriptor (std::exchange (other.descriptor, -1)), problem (other.problem), bytes (other.bytes)
{
}

std::int64_t RegularFile::readAt (void* destination, std::size_t count, std::int64_t offset) const noexcept
{
    if (descriptor < 0 || offset < 0)
        return -1;

    std::size_t done = 0;
    while (done < count)
    {
        // pread reads at an absolute offset without moving the descriptor. An interrupted call is
        // retried, a short read continues where it stopped, and 0 means end of file, so the result
        // falls below count only at end of file.
        const auto got = ::pread (descriptor, static_cast<char*> (destination) + done, count - done, (off_t) (offset + (std::int64_t) done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += (std::size_t) got;
    }
    return (std::int64_t) done;
}

std::string FileRead::why() const
{
    switch (failure)
    {
        case Failure::none:           return {};
        case Failure::missing:        return "no such file";
        case Failure::notRegularFile: return "not a regular file";
        case Failure::tooLarge:       return "larger than " + std::to_string (maxBytes) + " bytes";
        case Failure::unreadable:
        default:                      return "cannot be read";
    }
}

FileRead readFileWithin (const std::string& utf8Path, std::size_t maxBytes)
{
    const RegularFile file (utf8Path);
    if (! file)
        return refused (file.failure(), maxBytes);
    // The size is checked before any allocation, so a file already too large costs no memory.
    if ((std::uint64_t) file.size() > (std::uint64_t) maxBytes)
        return refused (Failure::tooLarge, maxBytes);

    try
    {
        FileRead read;
        read.maxBytes = maxBytes;
        read.bytes.resize ((std::size_t) file.size());

        const auto got = file.readAt (read.bytes.data(), read.bytes.size(), 0);
        if (got < 0)
            return refused (Failure::unreadable, maxBytes);
        read.bytes.resize ((std::size_t) got);

        // Whatever the file gained since it was opened, up to one byte past
        // the bound, so a file that grew past it is told from one at it.
        char chunk[65536];
        for (;;)
        {
            // Example: with maxBytes 100 and 100 bytes read, wanted is 1. One more byte makes 101
            // and is refused as too large, while end of file returns the 100 bytes. The size never
            // exceeds maxBytes here, so the subtraction cannot wrap.
            const auto wanted = std::min (sizeof (chunk), maxBytes - read.bytes.size() + 1);
            const auto more = file.readAt (chunk, wanted, (std::int64_t) read.bytes.size());
            if (more < 0)
                return refused (Failure::unreadable, maxBytes);
            if (more == 0)
                return read;
            read.bytes.append (chunk, (std::size_t) more);
            if (read.bytes.size() > maxBytes)
                return refused (Failure::tooLarge, maxBytes);
        }
    }
    catch (const std::bad_alloc&)
    {
        // A buffer that cannot be allocated is reported as unreadable instead of throwing.
        return refused (Failure::unreadable, maxBytes);
    }
}

FileRead readFileWithin (const juce::File& file, std::size_t maxBytes)
{
    return readFileWithin (file.getFullPathName().toStdString(), maxBytes);
}

bool isRegularFile (const juce::File& file)
{
    struct stat info {};
    // A default File has no path, so it is refused before stat is called.
    return file != juce::File() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

nlohmann::ordered_json readJsonFile (const juce::File& file, JsonLimits limits)
{
    const auto read = readFileWithin (file, limits.maxBytes);
    if (! read)
        throw FileRefused (read.failure, file.getFullPathName().toStdString() + ": " + read.why());
    return parseJsonWithin (read.bytes, limits);
}

std::optional<juce::var> readJsonFileToVar (const juce::File& file, JsonLimits limits, const JsonMemberNames& names,
                                            std::string* why)
{
    if (why != nullptr)
        why->clear();
    const auto read = readFileWithin (file, limits.maxBytes);
    if (! read)
    {
        // A missing file leaves `why` empty, so a caller can tell absence from a real failure.
        if (why != nullptr && read.failure != FileRead::Failure::missing)
            *why = read.why();
        return std::nullopt;
    }
    return parseJsonToVar (read.bytes, limits, names, why);
}
} // namespace quenta
