#pragma once

#include "rules/BoundedFile.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

// What the chunks of a WAV (RIFF or RF64) or AIFF file say about where its
// parts lie, walked before the framework's reader sees the file. That reader
// believes every chunk's length: it allocates a metadata chunk ("bext",
// "smpl", "cue ", "INST") at the size it claims, 4 GB for a 96 KB file, and
// keeps walking from wherever a length puts it.
struct StemChunks
{
    enum class Container { none, wav, aiff };
    Container container = Container::none;

    // Where the samples start: past the header of the "data" chunk, or at the
    // "SSND" chunk's offset. The offset is the header's word, signed as the
    // framework's reader reads it, and may put the start anywhere: `offset`
    // keeps it. Nothing when the file has no such chunk.
    struct Samples
    {
        std::int64_t start = 0;
        std::int64_t offset = 0;
    };
    std::optional<Samples> samples;

    // How much of the file the reader may see: all of it, or up to the first
    // chunk other than the samples' that claims more than the file holds
    // past its header (that chunk's name, its claim and the bytes there are).
    // The samples' own chunk may claim more: what it holds is read.
    std::int64_t readable = 0;
    juce::String overlongName;
    std::int64_t overlongClaim = 0, overlongHeld = 0;
    bool overlongBeforeSamples() const { return overlongName.isNotEmpty() && ! samples.has_value(); }

    // An AIFF's sample size as its "COMM" chunk gives it, and where that word
    // is (-1: no such chunk).
    int aiffSampleBits = 0;
    std::int64_t aiffSampleBitsAt = -1;
};

// The chunks of `file`; a file that is neither WAV nor AIFF has none, and all
// of it is readable.
StemChunks walkStemChunks (const quenta::RegularFile& file);

// Why a reader must not be made for a file whose chunks are these, or empty:
// a chunk before the samples claims more than the file holds.
juce::String unreadableChunks (const StemChunks& chunks);

// The size of the whole bytes an AIFF stores a sample of `bits` in (12 bits
// in 16): AIFF allows 1 to 32 bits, each sample left-justified in whole
// bytes. 0 for any other size.
int aiffContainerBits (int bits);
