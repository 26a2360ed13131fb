#include "rules/BoundedFile.h"

#include <algorithm>

#if JUCE_WINDOWS
 #include <filesystem>
 #include <fstream>
#else
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace quenta
{
namespace
{
using Failure = FileRead::Failure;

FileRead refused (Failure failure, std::size_t maxBytes)
{
    FileRead read;
    read.failure = failure;
    read.maxBytes = maxBytes;
    return read;
}

bool fitsWithin (std::uintmax_t size, std::size_t maxBytes)
{
    return size <= (std::uintmax_t) maxBytes;
}

#if JUCE_WINDOWS
FileRead readPath (const std::string& utf8Path, std::size_t maxBytes)
{
    const auto path = std::filesystem::u8path (utf8Path);
    std::error_code error;
    const auto status = std::filesystem::status (path, error);
    if (! std::filesystem::exists (status))
        return refused (Failure::missing, maxBytes);
    if (! std::filesystem::is_regular_file (status))
        return refused (Failure::notRegularFile, maxBytes);
    const auto size = std::filesystem::file_size (path, error);
    if (error)
        return refused (Failure::unreadable, maxBytes);
    if (! fitsWithin (size, maxBytes))
        return refused (Failure::tooLarge, maxBytes);

    std::ifstream stream (path, std::ios::binary);
    if (! stream.is_open())
        return refused (Failure::unreadable, maxBytes);

    FileRead read;
    read.maxBytes = maxBytes;
    char chunk[65536];
    while (stream.read (chunk, (std::streamsize) sizeof (chunk)).gcount() > 0)
    {
        read.bytes.append (chunk, (std::size_t) stream.gcount());
        if (read.bytes.size() > maxBytes)
            return refused (Failure::tooLarge, maxBytes);
    }
    if (stream.bad())
        return refused (Failure::unreadable, maxBytes);
    return read;
}
#else
Failure failureOfOpen (int error)
{
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG ? Failure::missing : Failure::unreadable;
}

struct Descriptor
{
    explicit Descriptor (int fdIn) : fd (fdIn) {}
    ~Descriptor() { if (fd >= 0) ::close (fd); }
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;

    const int fd;
};

FileRead readPath (const std::string& utf8Path, std::size_t maxBytes)
{
    if (utf8Path.empty() || utf8Path.find ('\0') != std::string::npos)
        return refused (Failure::missing, maxBytes);

    // Looked at before it is opened, so a device is never opened at all
    // (opening some has effects of its own).
    struct stat info {};
    if (::stat (utf8Path.c_str(), &info) != 0)
        return refused (failureOfOpen (errno), maxBytes);
    if (! S_ISREG (info.st_mode))
        return refused (Failure::notRegularFile, maxBytes);
    if (info.st_size < 0 || ! fitsWithin ((std::uintmax_t) info.st_size, maxBytes))
        return refused (Failure::tooLarge, maxBytes);

    // The path may have been replaced since: non-blocking, a FIFO put there
    // now still opens at once, and the descriptor's own status decides.
    const Descriptor file { ::open (utf8Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY) };
    if (file.fd < 0)
        return refused (failureOfOpen (errno), maxBytes);
    if (::fstat (file.fd, &info) != 0)
        return refused (Failure::unreadable, maxBytes);
    if (! S_ISREG (info.st_mode))
        return refused (Failure::notRegularFile, maxBytes);
    if (info.st_size < 0 || ! fitsWithin ((std::uintmax_t) info.st_size, maxBytes))
        return refused (Failure::tooLarge, maxBytes);

    FileRead read;
    read.maxBytes = maxBytes;
    read.bytes.reserve ((std::size_t) info.st_size);

    // Up to one byte past the bound, so a file that grew while it was read is
    // told from one exactly at it.
    char chunk[65536];
    for (;;)
    {
        const auto wanted = std::min (sizeof (chunk), maxBytes - read.bytes.size() + 1);
        const auto got = ::read (file.fd, chunk, wanted);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            return refused (Failure::unreadable, maxBytes);
        }
        if (got == 0)
            return read;
        read.bytes.append (chunk, (std::size_t) got);
        if (read.bytes.size() > maxBytes)
            return refused (Failure::tooLarge, maxBytes);
    }
}
#endif
} // namespace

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
    try
    {
        return readPath (utf8Path, maxBytes);
    }
    catch (const std::bad_alloc&)
    {
        return refused (Failure::unreadable, maxBytes);
    }
}

bool isRegularFile (const juce::File& file)
{
    if (file == juce::File())
        return false;
   #if JUCE_WINDOWS
    std::error_code error;
    return std::filesystem::is_regular_file (std::filesystem::path (file.getFullPathName().toWideCharPointer()), error) && ! error;
   #else
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
   #endif
}

FileRead readFileWithin (const juce::File& file, std::size_t maxBytes)
{
    return readFileWithin (file.getFullPathName().toStdString(), maxBytes);
}

nlohmann::ordered_json readJsonFile (const juce::File& file, JsonLimits limits)
{
    const auto read = readFileWithin (file, limits.maxBytes);
    if (! read)
        throw FileRefused (read.failure, file.getFullPathName().toStdString() + ": " + read.why());
    return parseJsonWithin (read.bytes, limits);
}

std::optional<juce::var> readJsonFileToVar (const juce::File& file, JsonLimits limits)
{
    const auto read = readFileWithin (file, limits.maxBytes);
    if (! read)
        return std::nullopt;
    return parseJsonToVar (read.bytes, limits);
}
} // namespace quenta
