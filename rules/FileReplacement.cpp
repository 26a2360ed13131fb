#include "rules/FileReplacement.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace quenta
{
namespace
{
// Large enough that an audio writer's pieces mostly pass straight through.
constexpr std::size_t kBufferBytes = 64 * 1024;

// A stream that writes into another one it does not own.
class LentStream final : public juce::OutputStream
{
public:
    explicit LentStream (juce::OutputStream& ownerIn) : owner (ownerIn) {}

    bool write (const void* data, std::size_t numBytes) override { return owner.write (data, numBytes); }
    void flush() override { owner.flush(); }
    bool setPosition (juce::int64 newPosition) override { return owner.setPosition (newPosition); }
    juce::int64 getPosition() override { return owner.getPosition(); }

private:
    juce::OutputStream& owner;
};

// A new file only: the name is free now, and whatever appears under it
// meanwhile (a link above all) is not written through.
CheckedFileStream openNewFile (const juce::File& file)
{
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    const int error = descriptor < 0 ? errno : 0;
    return CheckedFileStream (descriptor, error);
}
} // namespace

CheckedFileStream::CheckedFileStream (int descriptorIn, int errorOfOpen)
    : descriptor (descriptorIn)
{
    if (descriptor < 0)
        error = errorOfOpen != 0 ? errorOfOpen : EBADF;
    else
        buffer.resize (kBufferBytes);
}

CheckedFileStream::~CheckedFileStream()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

juce::String CheckedFileStream::failure() const
{
    return error == 0 ? juce::String() : juce::String (std::strerror (error));
}

bool CheckedFileStream::writeOut (const char* data, std::size_t numBytes)
{
    // A full disk takes part of a write and refuses the rest on the next one.
    while (numBytes > 0 && error == 0)
    {
        const auto written = ::write (descriptor, data, numBytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            error = written < 0 ? errno : ENOSPC;
            break;
        }
        data += written;
        numBytes -= (std::size_t) written;
    }
    return error == 0;
}

bool CheckedFileStream::writeBuffer()
{
    const auto pending = buffered;
    buffered = 0;
    return writeOut (buffer.data(), pending);
}

bool CheckedFileStream::write (const void* data, std::size_t numBytes)
{
    if (error != 0)
        return false;

    if (buffered + numBytes > buffer.size())
    {
        if (! writeBuffer())
            return false;
        if (numBytes >= buffer.size())
        {
            position += (juce::int64) numBytes;
            return writeOut (static_cast<const char*> (data), numBytes);
        }
    }
    std::memcpy (buffer.data() + buffered, data, numBytes);
    buffered += numBytes;
    position += (juce::int64) numBytes;
    return true;
}

void CheckedFileStream::flush()
{
    if (error == 0)
        writeBuffer();
}

bool CheckedFileStream::setPosition (juce::int64 newPosition)
{
    if (error != 0)
        return false;
    if (newPosition == position)
        return true;
    if (! writeBuffer())
        return false;
    if (::lseek (descriptor, (off_t) newPosition, SEEK_SET) < 0)
    {
        error = errno;
        return false;
    }
    position = newPosition;
    return true;
}

bool CheckedFileStream::finish (juce::String& why)
{
    if (descriptor >= 0)
    {
        flush();
        // Some file systems report a lack of space only when the data goes
        // to the device, others (network ones) only at the close. A device
        // that cannot be synced has nothing waiting to go.
        if (error == 0 && ::fsync (descriptor) != 0 && errno != EINVAL)
            error = errno;
        if (::close (descriptor) != 0 && error == 0 && errno != EINTR)
            error = errno;
        descriptor = -1;
    }
    why = failure();
    return error == 0;
}

FileReplacement::FileReplacement (const juce::File& targetIn)
    : target (targetIn),
      temporary (targetIn, juce::TemporaryFile::useHiddenFile),
      file (openNewFile (temporary.getFile()))
{
    opened = ! file.hasFailed();
    if (! opened)
        failure = "cannot write " + target.getFullPathName() + ": " + file.failure();
}

// The stream closes the temporary file first, and the temporary file's own
// destructor then removes it unless it has replaced the target.
FileReplacement::~FileReplacement() = default;

std::unique_ptr<juce::OutputStream> FileReplacement::lendStream()
{
    return std::make_unique<LentStream> (file);
}

juce::String FileReplacement::describe (const juce::String& why) const
{
    return "cannot write " + target.getFullPathName() + ": " + why
         + (target.existsAsFile() ? "; the file already there is kept as it was" : "");
}

juce::String FileReplacement::problem() const
{
    if (failure.isNotEmpty())
        return failure;
    return file.hasFailed() ? describe (file.failure()) : juce::String();
}

bool FileReplacement::finishWriting (juce::String& error)
{
    if (! finished)
    {
        finished = true;
        juce::String why;
        if (! file.finish (why) && failure.isEmpty())
            failure = describe (why);
        if (failure.isNotEmpty())
            temporary.deleteTemporaryFile(); // a full disk gets its space back now
    }
    error = failure;
    return failure.isEmpty();
}

bool FileReplacement::replaceTarget (juce::String& error)
{
    if (replaced)
        return true;
    if (! finishWriting (error))
        return false;

    // Within one folder the rename replaces the file in one step, never
    // leaving it half old and half new, and a failed one changes nothing.
    if (std::rename (temporary.getFile().getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        failure = describe (std::strerror (errno));
        temporary.deleteTemporaryFile();
        error = failure;
        return false;
    }
    replaced = true;
    return true;
}

bool replaceFileWithText (const juce::File& target, const juce::String& text, juce::String& error, const char* lineEnd)
{
    FileReplacement replacement (target);
    replacement.stream().writeText (text, false, false, lineEnd);
    return replacement.replaceTarget (error);
}
} // namespace quenta
