#include "StemChunks.h"

#include <algorithm>
#include <cstring>

namespace
{
// The chunks looked at before the walk gives up (the file's size alone then
// bounds what follows): more than any recording has.
constexpr int kMaxChunks = 1 << 16;

bool isChunk (const unsigned char* bytes, const char* name)
{
    return std::memcmp (bytes, name, 4) == 0;
}

std::int64_t littleEndian32 (const unsigned char* bytes)
{
    return (std::int64_t) (((std::uint32_t) bytes[3] << 24) | ((std::uint32_t) bytes[2] << 16) | ((std::uint32_t) bytes[1] << 8) | bytes[0]);
}

std::int64_t bigEndian32 (const unsigned char* bytes)
{
    return (std::int64_t) (((std::uint32_t) bytes[0] << 24) | ((std::uint32_t) bytes[1] << 16) | ((std::uint32_t) bytes[2] << 8) | bytes[3]);
}

// A chunk's name as the file spells it, fit to be printed.
juce::String chunkName (const unsigned char* bytes)
{
    juce::String name;
    for (int i = 0; i < 4; ++i)
        name += bytes[i] >= 0x20 && bytes[i] < 0x7f ? (juce::juce_wchar) bytes[i] : (juce::juce_wchar) '?';
    return name;
}
} // namespace

StemChunks walkStemChunks (const quenta::RegularFile& file)
{
    StemChunks chunks;
    const auto size = file.size();
    chunks.readable = size;

    unsigned char head[12];
    if (file.readAt (head, sizeof (head), 0) != (std::int64_t) sizeof (head))
        return chunks;
    if ((isChunk (head, "RIFF") || isChunk (head, "RF64")) && isChunk (head + 8, "WAVE"))
        chunks.container = StemChunks::Container::wav;
    else if (isChunk (head, "FORM") && (isChunk (head + 8, "AIFF") || isChunk (head + 8, "AIFC")))
        chunks.container = StemChunks::Container::aiff;
    else
        return chunks;
    const bool aiff = chunks.container == StemChunks::Container::aiff;

    // An RF64 file gives its "data" chunk's length in its "ds64" chunk.
    std::int64_t rf64DataLength = -1;
    std::int64_t position = 12;
    for (int count = 0; count < kMaxChunks && position + 8 <= size; ++count)
    {
        unsigned char chunk[16] {};
        const auto got = file.readAt (chunk, sizeof (chunk), position);
        if (got < 8)
            break;
        auto length = aiff ? bigEndian32 (chunk + 4) : littleEndian32 (chunk + 4);

        if (! aiff && isChunk (head, "RF64") && isChunk (chunk, "ds64") && got == 16)
        {
            // The whole file's length, then the data chunk's.
            unsigned char dataLength[8];
            if (file.readAt (dataLength, sizeof (dataLength), position + 16) == (std::int64_t) sizeof (dataLength))
                rf64DataLength = (std::int64_t) (((std::uint64_t) littleEndian32 (dataLength + 4) << 32) | (std::uint64_t) littleEndian32 (dataLength));
        }
        if (! aiff && isChunk (chunk, "data"))
        {
            if (rf64DataLength > 0) // as the framework's reader takes it
                length = std::min (rf64DataLength, size);
            if (! chunks.samples)
                chunks.samples = StemChunks::Samples { position + 8, 0 };
        }
        else if (aiff && isChunk (chunk, "SSND"))
        {
            // The offset field, then a block size, then the samples.
            if (got < 12)
                break;
            const auto offset = (std::int64_t) (std::int32_t) bigEndian32 (chunk + 8);
            if (! chunks.samples)
                chunks.samples = StemChunks::Samples { position + 16 + offset, offset };
        }
        else if (position + 8 + length > size)
        {
            chunks.readable = position;
            chunks.overlongName = chunkName (chunk);
            chunks.overlongClaim = length;
            chunks.overlongHeld = size - position - 8;
            break;
        }
        else if (aiff && isChunk (chunk, "COMM") && length >= 18)
        {
            // Channels (2 bytes), frames (4), then the sample size.
            chunks.aiffSampleBitsAt = position + 8 + 6;
            chunks.aiffSampleBits = (std::int16_t) (((unsigned) chunk[14] << 8) | chunk[15]);
        }

        // IFF pads a chunk of odd length with one byte, in AIFF as in WAV.
        position += 8 + length + (length & 1);
    }
    return chunks;
}

juce::String unreadableChunks (const StemChunks& chunks)
{
    if (! chunks.overlongBeforeSamples())
        return {};
    return "its \"" + chunks.overlongName + "\" chunk claims " + juce::String (chunks.overlongClaim) + " bytes where the file holds "
         + juce::String (chunks.overlongHeld) + " past its header";
}

int aiffContainerBits (int bits)
{
    return bits >= 1 && bits <= 32 ? (bits + 7) / 8 * 8 : 0;
}
