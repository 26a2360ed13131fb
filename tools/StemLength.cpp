#include "StemLength.h"
#include "StemChunks.h"

#include "rules/BoundedFile.h"

#if __has_include(<FLAC/stream_decoder.h>) && __has_include(<vorbis/vorbisfile.h>)
 #define QUENTA_HAS_CODEC_LIBRARIES 1
 #include <FLAC/stream_decoder.h>
 #include <vorbis/vorbisfile.h>
#else
 #define QUENTA_HAS_CODEC_LIBRARIES 0
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#if QUENTA_HAS_CODEC_LIBRARIES
namespace
{
// The file as both libraries read it: by position, from one open descriptor.
struct Source
{
    const quenta::RegularFile& file;
    std::int64_t position = 0;

    std::int64_t read (void* destination, std::size_t bytes)
    {
        const auto got = file.readAt (destination, bytes, position);
        if (got > 0)
            position += got;
        return got;
    }
};

struct FlacCount
{
    Source source;
    std::int64_t limit;
    std::int64_t frames = 0;
    bool damaged = false;
};

FLAC__StreamDecoderReadStatus flacRead (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
{
    auto& count = *static_cast<FlacCount*> (data);
    const auto got = count.source.read (buffer, *bytes);
    if (got < 0)
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    *bytes = (size_t) got;
    return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus flacSeek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data)
{
    static_cast<FlacCount*> (data)->source.position = (std::int64_t) offset;
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus flacTell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
{
    *offset = (FLAC__uint64) static_cast<FlacCount*> (data)->source.position;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus flacLength (const FLAC__StreamDecoder*, FLAC__uint64* length, void* data)
{
    *length = (FLAC__uint64) static_cast<FlacCount*> (data)->source.file.size();
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool flacEof (const FLAC__StreamDecoder*, void* data)
{
    const auto& source = static_cast<FlacCount*> (data)->source;
    return source.position >= source.file.size();
}

FLAC__StreamDecoderWriteStatus flacWrite (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*, void* data)
{
    auto& count = *static_cast<FlacCount*> (data);
    if (count.damaged)
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    count.frames += frame->header.blocksize;
    return count.frames >= count.limit ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flacError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
{
    static_cast<FlacCount*> (data)->damaged = true;
}

std::int64_t flacFrames (const quenta::RegularFile& file, std::int64_t limit)
{
    const std::unique_ptr<FLAC__StreamDecoder, void (*) (FLAC__StreamDecoder*)> decoder (FLAC__stream_decoder_new(),
                                                                                          FLAC__stream_decoder_delete);
    if (decoder == nullptr)
        return 0;

    FlacCount count { { file }, limit };
    if (FLAC__stream_decoder_init_stream (decoder.get(), flacRead, flacSeek, flacTell, flacLength, flacEof, flacWrite,
                                          nullptr, flacError, &count)
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return 0;

    FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
    FLAC__stream_decoder_finish (decoder.get());
    return count.frames;
}

size_t oggRead (void* destination, size_t size, size_t count, void* data)
{
    if (size == 0)
        return 0;
    const auto got = static_cast<Source*> (data)->read (destination, size * count);
    return got > 0 ? (size_t) got / size : 0;
}

int oggSeek (void* data, ogg_int64_t offset, int whence)
{
    auto& source = *static_cast<Source*> (data);
    const auto base = whence == SEEK_CUR ? source.position : whence == SEEK_END ? source.file.size() : 0;
    if (base + offset < 0)
        return -1;
    source.position = base + offset;
    return 0;
}

int oggClose (void*)
{
    return 0;
}

long oggTell (void* data)
{
    return (long) static_cast<Source*> (data)->position;
}

std::int64_t oggFrames (const quenta::RegularFile& file, std::int64_t limit)
{
    Source source { file };
    OggVorbis_File vorbis {};
    if (ov_open_callbacks (&source, &vorbis, nullptr, 0, { oggRead, oggSeek, oggClose, oggTell }) != 0)
        return 0;

    // As the framework's reader does: a read that gives nothing, or fails, ends the audio.
    std::int64_t frames = 0;
    int bitStream = 0;
    while (frames < limit)
    {
        float** channels = nullptr;
        const auto got = ov_read_float (&vorbis, &channels, (int) std::min<std::int64_t> (4096, limit - frames), &bitStream);
        if (got <= 0)
            break;
        frames += got;
    }
    ov_clear (&vorbis);
    return frames;
}
} // namespace
#endif

std::optional<juce::int64> decodableFrames (const juce::File& stem, const juce::String& formatName, juce::int64 declaredFrames)
{
#if QUENTA_HAS_CODEC_LIBRARIES
    const bool flac = formatName == "FLAC file";
    const bool ogg = formatName == "Ogg-Vorbis file";
    if (! flac && ! ogg)
        return std::nullopt;

    const quenta::RegularFile file (stem.getFullPathName().toStdString());
    if (! file || declaredFrames <= 0)
        return 0;
    return std::min (declaredFrames, (juce::int64) (flac ? flacFrames (file, declaredFrames) : oggFrames (file, declaredFrames)));
#else
    juce::ignoreUnused (stem, formatName, declaredFrames);
    return std::nullopt;
#endif
}

namespace
{
// The most frames a file can hold, for formats whose samples are stored as
// they are; unbounded for compressed formats. `fault` says why none can be
// read where the header puts the samples outside the file: the framework's
// reader would read the header's own bytes, or bytes before the file, as
// audio, for as long as the header claims.
struct FileBound
{
    juce::int64 frames = std::numeric_limits<juce::int64>::max();
    juce::String fault;
    juce::String skipped; // what of the file is not read, and why
};

FileBound refused (const juce::String& why)
{
    return { 0, why, {} };
}

FileBound framesTheFileCanHold (const juce::AudioFormatReader& reader, const juce::File& file)
{
    const auto format = reader.getFormatName();
    const bool wav = format == "WAV file", aiff = format == "AIFF file";
    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) ((reader.bitsPerSample + 7) / 8);
    if ((! wav && ! aiff) || bytesPerFrame <= 0)
        return {};

    // The framework's readers decode whole bytes of these sizes only, and
    // read any other as silence (an AIFF's other sizes up to 32 bits reach
    // them as the whole bytes they are stored in).
    const auto bits = (int) reader.bitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return refused ("its samples are " + juce::String (bits)
                        + "-bit, a size the renderer does not decode (it reads WAV of 8, 16, 24 and 32 bits, and AIFF of 1 to 32)");

    const quenta::RegularFile opened (file.getFullPathName().toStdString());
    if (! opened)
        return refused ({});
    const auto chunks = walkStemChunks (opened);
    if (const auto why = unreadableChunks (chunks); why.isNotEmpty())
        return refused (why);
    // Without a samples chunk the framework's AIFF reader reads the header as audio.
    if (! chunks.samples)
        return refused ("it has no \"" + juce::String (aiff ? "SSND" : "data") + "\" chunk, so it holds no audio");
    const auto data = *chunks.samples;
    if (data.offset < 0)
        return refused ("its header puts the samples before their own chunk (an SSND offset of " + juce::String (data.offset) + " bytes)");
    if (data.start > opened.size())
        return refused ("its header puts the samples at byte " + juce::String (data.start) + ", past the file's end at "
                        + juce::String (opened.size()));
    FileBound bound { std::max<std::int64_t> (0, chunks.readable - data.start) / bytesPerFrame, {}, {} };
    if (chunks.overlongName.isNotEmpty())
        bound.skipped = "its \"" + chunks.overlongName + "\" chunk after the samples claims " + juce::String (chunks.overlongClaim)
                      + " bytes where the file holds " + juce::String (chunks.overlongHeld) + "; it is read without that chunk";
    return bound;
}
} // namespace

juce::String audioDuration (juce::int64 samples, double sampleRate)
{
    // Rounded to the tenth before it is split, so a length a hair under a
    // minute shows as the next minute, not as 60 seconds of this one.
    const auto tenths = (juce::int64) std::llround ((double) samples / sampleRate * 10.0);
    const auto minutes = tenths / 600, rest = tenths % 600;
    return juce::String (minutes) + ":" + juce::String (rest / 10).paddedLeft ('0', 2) + "." + juce::String (rest % 10);
}

HeldAudio heldAudio (const juce::File& file, const juce::AudioFormatReader& reader)
{
    const auto path = file.getFullPathName();
    const auto rate = reader.sampleRate;
    HeldAudio held;

    // The header's length is only a claim: an uncompressed file cannot hold
    // more frames than its bytes past the header make up.
    held.frames = reader.lengthInSamples;
    const auto bound = framesTheFileCanHold (reader, file);
    if (bound.fault.isNotEmpty())
    {
        held.error = "cannot read " + path + ": " + bound.fault;
        return held;
    }
    if (bound.skipped.isNotEmpty())
        held.warning = path + ": " + bound.skipped;
    if (held.frames > bound.frames)
    {
        held.warning = path + " declares " + audioDuration (held.frames, rate) + " but holds at most "
                     + audioDuration (bound.frames, rate) + "; only that much is read";
        held.frames = bound.frames;
    }
    // A compressed file's claim is checked by decoding it.
    if (const auto decoded = decodableFrames (file, reader.getFormatName(), held.frames); decoded && *decoded < held.frames)
    {
        if (*decoded <= 0)
        {
            held.error = "cannot read " + path + ": none of its audio decodes";
            return held;
        }
        held.warning = path + " declares " + audioDuration (held.frames, rate) + " but its audio ends at "
                     + audioDuration (*decoded, rate) + "; only that much is read";
        held.frames = *decoded;
    }
    if (held.frames <= 0)
        held.error = path + " holds no audio";
    return held;
}
