#include "MixFile.h"
#include "ReferenceMatch.h"
#include "RenderSummary.h"
#include "SessionRenderer.h"
#include "StemInputStream.h"
#include "StemLength.h"
#include "support/TestEnvironment.h"

#include "rules/RulebookFile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
class RendererInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = quenta::test::sandboxHome().getChildFile ("stems");
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // A WAV of `frames` frames filled by `sample` (channel, index).
    juce::File writeWav (const juce::String& relativePath, int channels, int frames, int bits = 16,
                         const std::function<float (int, int)>& sample = [] (int, int i) { return 0.25f * std::sin (0.05f * (float) i); }) const
    {
        const auto file = folder.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        juce::AudioBuffer<float> buffer (channels, frames);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (ch, i, sample (ch, i));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, (unsigned) channels, bits, {}, 0));
        EXPECT_NE (writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
        return file;
    }

    // Rewrites the length the file's "data" chunk declares.
    static void declareDataBytes (const juce::File& file, juce::uint32 bytes)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        auto* raw = static_cast<char*> (data.getData());
        const auto* last = raw + data.getSize() - 8; // a file of nothing but its header ends with its "data" chunk's
        for (auto* p = raw + 12; p <= last; ++p)
        {
            if (std::memcmp (p, "data", 4) == 0)
            {
                for (int k = 0; k < 4; ++k)
                    p[4 + k] = (char) ((bytes >> (8 * k)) & 0xff);
                ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
                return;
            }
        }
        FAIL() << "no data chunk";
    }

    // A 24-bit mono AIFF of `frames` frames of a tone.
    juce::File writeAiff (const juce::String& relativePath, int frames) const
    {
        const auto file = folder.getChildFile (relativePath);
        juce::AudioBuffer<float> buffer (1, frames);
        for (int i = 0; i < frames; ++i)
            buffer.setSample (0, i, 0.25f * std::sin (0.05f * (float) i));

        juce::AiffAudioFormat aiff;
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
        std::unique_ptr<juce::AudioFormatWriter> writer (aiff.createWriterFor (stream.get(), 48000.0, 1, 24, {}, 0));
        EXPECT_NE (writer, nullptr);
        stream.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
        return file;
    }

    // Rewrites the frame count an AIFF's "COMM" chunk declares, and the
    // length of its "SSND" chunk to match.
    static void declareAiffFrames (const juce::File& file, juce::uint32 frames, int bytesPerFrame)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        auto* raw = static_cast<juce::uint8*> (data.getData());
        const auto putBigEndian = [] (juce::uint8* at, juce::uint32 value) {
            for (int k = 0; k < 4; ++k)
                at[k] = (juce::uint8) (value >> (24 - 8 * k));
        };
        int found = 0;
        for (size_t p = 12; p + 18 < data.getSize(); ++p)
        {
            if (std::memcmp (raw + p, "COMM", 4) == 0)
            {
                putBigEndian (raw + p + 10, frames); // after the chunk's length and the channel count
                ++found;
            }
            else if (std::memcmp (raw + p, "SSND", 4) == 0)
            {
                putBigEndian (raw + p + 4, frames * (juce::uint32) bytesPerFrame + 8);
                ++found;
            }
        }
        ASSERT_EQ (found, 2);
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
    }

    // Rewrites the offset an AIFF's "SSND" chunk gives for its first sample.
    static void setAiffSoundOffset (const juce::File& file, juce::int32 offset)
    {
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        auto* raw = static_cast<juce::uint8*> (data.getData());
        for (size_t p = 12; p + 16 <= data.getSize(); ++p)
        {
            if (std::memcmp (raw + p, "SSND", 4) == 0)
            {
                for (int k = 0; k < 4; ++k)
                    raw[p + 8 + (size_t) k] = (juce::uint8) ((juce::uint32) offset >> (24 - 8 * k));
                ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
                return;
            }
        }
        FAIL() << "no SSND chunk";
    }

    static SessionRenderer::Options options()
    {
        SessionRenderer::Options o;
        o.master = false;
        return o;
    }

    juce::File folder;
};
} // namespace

TEST_F (RendererInput, BadStemListsAreRefusedBeforeAnythingIsRead)
{
    const auto kick = writeWav ("kick.wav", 1, 4800);
    const auto otherKick = writeWav ("b/Kick.wav", 1, 4800);
    const auto bass = writeWav ("bass.wav", 1, 4800);
    folder.getChildFile ("drums.wav").createDirectory();

    struct Case
    {
        const char* name;
        std::vector<juce::File> stems;
        const char* error;
    };
    const Case cases[] {
        { "folder", { kick, folder.getChildFile ("drums.wav") }, "is a folder, not an audio file" },
        { "missing", { folder.getChildFile ("none.wav") }, "no such file" },
        { "same path twice", { kick, bass, kick }, "is given twice" },
        { "same file by another path", { kick, folder.getChildFile ("b/../kick.wav") }, "is given twice" },
        { "two stems of one name", { kick, otherKick }, "two stems are named" },
        { "nothing", {}, "no input files" },
    };
    for (const auto& c : cases)
    {
        SessionRenderer renderer (options());
        EXPECT_FALSE (renderer.load (c.stems)) << c.name;
        EXPECT_TRUE (renderer.error().contains (c.error)) << c.name << ": " << renderer.error();
        EXPECT_TRUE (renderer.tracks().empty()) << c.name;
    }
}

// A header that claimed more than its file held was believed up to the file's
// size, header and all: a file holding nothing but a header came out 13
// frames long.
TEST_F (RendererInput, DeclaredLengthsBeyondTheFileAreCutWithAWarning)
{
    // 48 KB of 8-bit mono declaring INT_MAX frames, 28 KB of 16-bit mono
    // declaring 15 minutes, a second of 24-bit stereo and 0.1 s of AIFF
    // declaring three hours: each is read for the frames it holds.
    const auto intMax = writeWav ("intmax.wav", 1, 48000, 8);
    declareDataBytes (intMax, 0x7fffffff);
    const auto fifteenMinutes = writeWav ("long.wav", 1, 14000, 16);
    declareDataBytes (fifteenMinutes, 15u * 60u * 48000u * 2u);
    const auto threeHours = writeWav ("stereo.wav", 2, 48000, 24);
    declareDataBytes (threeHours, 3u * 3600u * 48000u * 6u);
    const auto aiff = writeAiff ("stem.aiff", 4800);
    declareAiffFrames (aiff, 3u * 3600u * 48000u, 3);

    struct Case
    {
        const char* name;
        juce::File file;
        juce::int64 frames;
        const char* warning;
    };
    const Case cases[] {
        { "8-bit mono declaring INT_MAX frames", intMax, 48000, "declares 745:39.2 but holds at most 0:01.0; only that much is read" },
        { "16-bit mono declaring 15 minutes", fifteenMinutes, 14000, "declares 15:00.0 but holds at most 0:00.3" },
        { "24-bit stereo declaring three hours", threeHours, 48000, "declares 180:00.0 but holds at most 0:01.0" },
        { "an AIFF declaring three hours", aiff, 4800, "declares 180:00.0 but holds at most 0:00.1" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SessionRenderer renderer (options());
        ASSERT_TRUE (renderer.load ({ c.file })) << renderer.error();
        ASSERT_EQ (renderer.tracks().size(), 1u);
        EXPECT_EQ (renderer.tracks()[0]->length, c.frames);
        ASSERT_EQ (renderer.warnings().size(), 1);
        EXPECT_TRUE (renderer.warnings()[0].contains (c.warning)) << renderer.warnings()[0];
    }

    // Nothing but a header, declaring three hours: no audio at all.
    const auto headerOnly = writeWav ("header.wav", 2, 0, 24);
    declareDataBytes (headerOnly, 3u * 3600u * 48000u * 6u);
    SessionRenderer renderer (options());
    EXPECT_FALSE (renderer.load ({ headerOnly }));
    EXPECT_TRUE (renderer.error().endsWith ("header.wav holds no audio")) << renderer.error();

    EXPECT_EQ (SessionRenderer::maxStemSamples (48000.0), (juce::int64) (2 * 3600 * 48000));
    EXPECT_LT (SessionRenderer::maxStemSamples (384000.0), (juce::int64) std::numeric_limits<int>::max());
}

// A 96 KB AIFF claiming two hours whose samples started 2 GB before its
// sound chunk rendered its own header, read again and again, for two hours
// (a 2 GB mix, 94 s of CPU), without a word; one starting 200,000 bytes
// before it read as three seconds of header and silence. Bytes before the
// samples' chunk, or past the file, are no audio of this file.
TEST_F (RendererInput, AnAiffWhoseSamplesStartOutsideTheFileIsRefused)
{
    struct Case
    {
        const char* name;
        juce::int32 offset;
        juce::String error; // empty: renders
    };
    const Case cases[] {
        { "2 GB before its chunk", -0x7ffffff0, "its header puts the samples before their own chunk (an SSND offset of -2147483632 bytes)" },
        { "200,000 bytes before its chunk", -200000, "its header puts the samples before their own chunk (an SSND offset of -200000 bytes)" },
        { "in the header before its chunk", -20, "its header puts the samples before their own chunk (an SSND offset of -20 bytes)" },
        { "2 GB past the file's end", 0x7ffffff0, "its header puts the samples at byte " },
        { "where they are", 0, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto aiff = writeAiff ("offset " + juce::String (c.offset) + ".aiff", 48000);
        declareAiffFrames (aiff, 2u * 3600u * 48000u, 3);
        setAiffSoundOffset (aiff, c.offset);

        SessionRenderer renderer (options());
        EXPECT_EQ (renderer.load ({ aiff }), c.error.isEmpty()) << renderer.error();
        if (c.error.isNotEmpty())
        {
            EXPECT_TRUE (renderer.error().startsWith ("cannot read " + aiff.getFullPathName() + ": " + c.error)) << renderer.error();
            EXPECT_TRUE (renderer.tracks().empty());
            // A song to match is read by the same rules.
            const auto match = matchReferenceSong (aiff, 512);
            EXPECT_FALSE (match.matched);
            EXPECT_EQ (match.message, renderer.error());
        }
        else
        {
            ASSERT_EQ (renderer.tracks().size(), 1u);
            EXPECT_EQ (renderer.tracks()[0]->length, 48000);
        }
    }
}

// The stream took a place before the file's start for the start itself, so
// a reader sent there read the file's header as audio.
TEST (StemInputStream, NothingIsReadBeforeTheFileStarts)
{
    const auto file = quenta::test::freshScratchFolder ("stem-stream").getChildFile ("bytes");
    ASSERT_TRUE (file.replaceWithText ("FORM and the rest of a header"));
    StemInputStream stream (quenta::RegularFile (file.getFullPathName().toStdString()));

    EXPECT_FALSE (stream.setPosition (-10));
    char bytes[8] {};
    EXPECT_EQ (stream.read (bytes, sizeof (bytes)), 0);
    EXPECT_TRUE (stream.cameUpShort());
    EXPECT_TRUE (stream.isExhausted()) << "a reader asking until the end must stop";
}

TEST_F (RendererInput, StemsThatAreNotFiniteRenderSilentWithAWarning)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto allNaN = writeWav ("allnan.wav", 2, 4800, 32, [nan] (int, int) { return nan; });
    const auto someInf = writeWav ("someinf.wav", 1, 4800, 32, [] (int, int i) {
        return i % 100 == 0 ? std::numeric_limits<float>::infinity() : 0.1f;
    });

    // The stems are read as the render goes, so the warnings come with it.
    SessionRenderer renderer (options());
    ASSERT_TRUE (renderer.load ({ allNaN, someInf })) << renderer.error();
    juce::AudioBuffer<float> mix;
    ASSERT_TRUE (renderer.render (mix, {}));
    ASSERT_EQ (renderer.warnings().size(), 2);
    EXPECT_TRUE (renderer.warnings()[0].contains ("holds no finite sample")) << renderer.warnings()[0];
    EXPECT_TRUE (renderer.warnings()[1].contains ("has 48 samples that are not finite")) << renderer.warnings()[1];

    EXPECT_EQ (mix.getNumSamples(), 4800);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < mix.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (mix.getSample (ch, i))) << ch << ", " << i;
}

TEST_F (RendererInput, OutputIsCheckedBeforeRendering)
{
    const auto stem = writeWav ("vocal.wav", 1, 4800);
    const auto link = folder.getChildFile ("link.wav");
    ASSERT_EQ (::symlink (stem.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    struct Case
    {
        const char* name;
        juce::File target;
        const char* error;
    };
    const Case cases[] {
        { "folder", folder, "is a folder" },
        { "missing folder", folder.getChildFile ("none/mix.wav"), "does not exist" },
        { "the input itself", stem, "is also an input" },
        { "a link to the input", link, "is also an input" },
    };
    const auto before = stem.loadFileAsString();
    for (const auto& c : cases)
    {
        MixFile mix;
        juce::String error;
        EXPECT_FALSE (mix.open (c.target, { stem }, 48000.0, error)) << c.name;
        EXPECT_TRUE (error.contains (c.error)) << c.name << ": " << error;
    }
    EXPECT_EQ (stem.loadFileAsString(), before);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 2) << "no temporary file is left";

    // A good target gets its temporary file at once and the mix at the end.
    const auto target = folder.getChildFile ("mix.wav");
    {
        MixFile mix;
        juce::String error;
        ASSERT_TRUE (mix.open (target, { stem }, 48000.0, error)) << error;
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 3);
        juce::AudioBuffer<float> silence (2, 480);
        silence.clear();
        ASSERT_TRUE (mix.finish (silence, error)) << error;
    }
    EXPECT_TRUE (target.existsAsFile());
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), 3);
}

TEST_F (RendererInput, SamplesPastFullScaleAreCountedAndKeptInAFloatFile)
{
    // Three samples reach full scale (one exactly, two beyond it), one stays below.
    juce::AudioBuffer<float> mix (2, 480);
    mix.clear();
    mix.setSample (0, 10, 1.0f);
    mix.setSample (0, 11, 1.5f);
    mix.setSample (1, 12, -2.0f);
    mix.setSample (1, 13, 0.999f);

    for (const bool asFloat : { false, true })
    {
        const auto target = folder.getChildFile (asFloat ? "float.wav" : "fixed.wav");
        MixFile file;
        juce::String error;
        ASSERT_TRUE (file.open (target, {}, 48000.0, error, asFloat)) << error;
        ASSERT_TRUE (file.finish (mix, error)) << error;
        EXPECT_EQ (file.fullScaleSamples(), 3) << asFloat;
        EXPECT_TRUE (clippingLine (file.fullScaleSamples(), asFloat).contains (asFloat ? "keeps them" : "were clipped; --float"));

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (target));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->usesFloatingPointData, asFloat);
        EXPECT_EQ ((int) reader->bitsPerSample, asFloat ? 32 : 24);
        juce::AudioBuffer<float> back (2, 480);
        ASSERT_TRUE (reader->read (&back, 0, 480, 0, true, true));
        EXPECT_NEAR (back.getSample (0, 11), asFloat ? 1.5f : 1.0f, 1.0e-6f) << asFloat;
        EXPECT_NEAR (back.getSample (1, 12), asFloat ? -2.0f : -1.0f, 1.0e-6f) << asFloat;
        EXPECT_NEAR (back.getSample (1, 13), 0.999f, 1.0e-6f);
    }
    EXPECT_EQ (clippingLine (0, false), "clipping: none");
}

namespace
{
// A stem in a compressed or other format, written by the framework's own writer.
juce::File writeStem (juce::AudioFormat& format, const juce::File& file, int channels, int frames, int bits)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (ch, i, 0.25f * std::sin (0.01f * (float) (i * (ch + 1))));

    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 48000.0, (unsigned) channels, bits, {}, 0));
    EXPECT_NE (writer, nullptr) << format.getFormatName();
    stream.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
}

// Rewrites the total sample count in a FLAC file's STREAMINFO block.
void declareFlacFrames (const juce::File& file, juce::uint64 frames)
{
    juce::MemoryBlock data;
    ASSERT_TRUE (file.loadFileAsData (data));
    auto* bytes = static_cast<juce::uint8*> (data.getData());
    ASSERT_EQ (std::memcmp (bytes, "fLaC", 4), 0);
    auto* info = bytes + 8 + 10; // sample rate (20 bits), channels (3), bits (5), total (36)
    juce::uint64 packed = 0;
    for (int k = 0; k < 8; ++k)
        packed = (packed << 8) | info[k];
    packed = (packed & ~((juce::uint64 { 1 } << 36) - 1)) | frames;
    for (int k = 7; k >= 0; --k, packed >>= 8)
        info[k] = (juce::uint8) (packed & 0xff);
    ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
}

void keepFirstBytes (const juce::File& file, juce::int64 bytes)
{
    std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) bytes);
}
} // namespace

// An 18 KB FLAC that claimed 110 minutes rendered 110 minutes of silence
// into a growing temporary file; a FLAC cut to a third rendered a silent tail.
TEST_F (RendererInput, CompressedStemsAreReadForWhatTheyDecodeTo)
{
    constexpr int frames = 48000;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    juce::AiffAudioFormat aiff;

    const auto whole = writeStem (flac, folder.getChildFile ("whole.flac"), 2, frames, 16);
    const auto lying = writeStem (flac, folder.getChildFile ("lying.flac"), 1, frames, 16);
    declareFlacFrames (lying, 110ull * 60ull * 48000ull);
    const auto third = writeStem (flac, folder.getChildFile ("third.flac"), 2, frames, 24);
    keepFirstBytes (third, third.getSize() / 3);
    const auto vorbis = writeStem (ogg, folder.getChildFile ("vorbis.ogg"), 2, frames, 16);
    const auto aiffStem = writeStem (aiff, folder.getChildFile ("stem.aiff"), 1, frames, 24);

    struct Case
    {
        const char* name;
        juce::File file;
        juce::int64 shortest, longest;
        const char* warning; // nullptr: none
    };
    const Case cases[] {
        { "a whole FLAC", whole, frames, frames, nullptr },
        { "a FLAC claiming 110 minutes", lying, frames, frames, "declares 110:00.0 but its audio ends at 0:01.0; only that much is read" },
        { "a FLAC cut to a third", third, frames / 5, frames / 2, "declares 0:01.0 but its audio ends at" },
        { "an Ogg Vorbis stem", vorbis, frames, frames, nullptr },
        { "an AIFF stem", aiffStem, frames, frames, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SessionRenderer renderer (options());
        ASSERT_TRUE (renderer.load ({ c.file })) << renderer.error();
        const auto length = renderer.tracks()[0]->length;
        EXPECT_GE (length, c.shortest);
        EXPECT_LE (length, c.longest);
        if (c.warning == nullptr)
            EXPECT_TRUE (renderer.warnings().isEmpty()) << renderer.warnings().joinIntoString ("; ");
        else
            EXPECT_TRUE (renderer.warnings().size() == 1 && renderer.warnings()[0].contains (c.warning))
                << renderer.warnings().joinIntoString ("; ");

        juce::AudioBuffer<float> mix;
        ASSERT_TRUE (renderer.render (mix, {})) << renderer.error();
        EXPECT_EQ (mix.getNumSamples(), length);
        // What was read is the stem's sound to its last sample, no silent tail.
        EXPECT_GT (mix.getMagnitude (length - 4800, 4800), 0.01f);
    }

    // Nothing of its audio decodes: refused before anything is rendered.
    const auto headerOnly = writeStem (flac, folder.getChildFile ("header.flac"), 1, frames, 16);
    keepFirstBytes (headerOnly, 8 + 34 + 4);
    SessionRenderer renderer (options());
    EXPECT_FALSE (renderer.load ({ headerOnly }));
    EXPECT_TRUE (renderer.error().contains ("none of its audio decodes")) << renderer.error();
}

// A WAV cut while the render read it gave a silent tail and a render that
// said it succeeded.
TEST_F (RendererInput, AStemCutWhileTheRenderReadsItFailsTheRender)
{
    juce::FlacAudioFormat flac;
    const auto wav = writeWav ("cut.wav", 2, 96000);
    const auto compressed = writeStem (flac, folder.getChildFile ("cut.flac"), 2, 96000, 16);

    for (const auto& stem : { wav, compressed })
    {
        SessionRenderer renderer (options());
        ASSERT_TRUE (renderer.load ({ stem })) << renderer.error();
        keepFirstBytes (stem, stem.getSize() / 2);

        juce::AudioBuffer<float> mix;
        EXPECT_FALSE (renderer.render (mix, {})) << stem.getFileName();
        EXPECT_TRUE (renderer.error().contains (stem.getFullPathName() + " ended early while it was read")) << renderer.error();
    }
}

// A FIFO given as a stem hung the renderer.
TEST_F (RendererInput, StemsAreRegularFilesOnly)
{
    const auto fifo = folder.getChildFile ("fifo.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto zero = folder.getChildFile ("zero.wav");
    std::filesystem::create_symlink ("/dev/zero", zero.getFullPathName().toStdString());

    for (const auto& stem : { fifo, zero })
    {
        const auto start = std::chrono::steady_clock::now();
        SessionRenderer renderer (options());
        EXPECT_FALSE (renderer.load ({ stem }));
        EXPECT_TRUE (renderer.error().contains ("is not a regular file")) << renderer.error();
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (1));
    }
}

namespace
{
// Three seconds of noise, a song as the renderer's --match takes it.
std::function<float (int, int)> noise()
{
    return [random = juce::Random (3)] (int, int) mutable { return 0.3f * (2.0f * random.nextFloat() - 1.0f); };
}

juce::File sessionReference()
{
    return rulebookFileForStyle (kSessionReferenceStyle);
}

// The loudness the rulebook at `file` records of the song it was analysed from.
double analysedLufs (const juce::File& file)
{
    const auto book = nlohmann::json::parse (file.loadFileAsString().toStdString());
    return book.at ("_analysed_from_reference").at ("lufs").get<double>();
}
} // namespace

// A song whose header claimed three hours but held three seconds of noise was
// analysed as the silence the reader filled the rest with (-70 LUFS), without a word.
TEST_F (RendererInput, ASongToMatchIsAnalysedForWhatItHolds)
{
    quenta::test::clearDataFolder();
    constexpr int frames = 3 * 48000;
    const auto wav = writeWav ("song.wav", 2, frames, 16, noise());
    declareDataBytes (wav, 3u * 3600u * 48000u * 4u);
    juce::FlacAudioFormat flac;
    const auto compressed = writeStem (flac, folder.getChildFile ("song.flac"), 2, frames, 16);
    declareFlacFrames (compressed, 110ull * 60ull * 48000ull);

    struct Case
    {
        const char* name;
        juce::File song;
        const char* warning;
    };
    const Case cases[] {
        { "a WAV declaring three hours", wav, "song.wav declares 180:00.0 but holds at most 0:03.0; only that much is read" },
        { "a FLAC declaring 110 minutes", compressed, "song.flac declares 110:00.0 but its audio ends at 0:03.0; only that much is read" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto match = matchReferenceSong (c.song, 512);
        ASSERT_TRUE (match.matched) << match.message;
        ASSERT_EQ (match.warnings.size(), 1) << match.warnings.joinIntoString ("; ");
        EXPECT_TRUE (match.warnings[0].endsWith (c.warning)) << match.warnings[0];
        EXPECT_GT (analysedLufs (match.rulebook), -30.0);
    }
}

// A silent song was analysed without a word: the rulebook recorded -70 LUFS
// and -120 dB, and replaced the reference matched before.
TEST_F (RendererInput, ASilentSongIsNotMatched)
{
    quenta::test::clearDataFolder();
    const auto earlier = writeRulebookFile (kSessionReferenceStyle, R"({ "name": "Reference Match" })");
    ASSERT_TRUE (earlier.written);
    const auto silent = writeWav ("silence.wav", 2, 3 * 48000, 16, [] (int, int) { return 0.0f; });

    const auto match = matchReferenceSong (silent, 512);
    EXPECT_FALSE (match.matched);
    EXPECT_TRUE (match.message.endsWith ("silence.wav is silent (below -70 LUFS where a match analyses it); there is nothing to match"))
        << match.message;
    EXPECT_EQ (sessionReference().loadFileAsString(), R"({ "name": "Reference Match" })");
}

// A FIFO as the song blocked the renderer for ever in its open; a folder where
// the rulebook goes was removed without a word when it was empty, and refused
// as "cannot write" when it was not.
TEST_F (RendererInput, ASongIsARegularFileAndTheRulebookGoesWhereNoFolderStands)
{
    quenta::test::clearDataFolder();
    const auto song = writeWav ("song.wav", 2, 3 * 48000, 16, noise());

    // The FIFO has a writer and bytes waiting, so a read of it would return
    // at once rather than block: the bytes still there show it was never read.
    const auto fifo = folder.getChildFile ("fifo.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const int fifoEnds = ::open (fifo.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK);
    ASSERT_GE (fifoEnds, 0);
    const std::string waiting (4096, 'x');
    ASSERT_EQ (::write (fifoEnds, waiting.data(), waiting.size()), (ssize_t) waiting.size());
    const auto device = folder.getChildFile ("zero.wav");
    std::filesystem::create_symlink ("/dev/zero", device.getFullPathName().toStdString());

    const auto reference = sessionReference();
    struct Case
    {
        const char* name;
        juce::File song;
        const char* folderHolds; // nullptr: no folder at the rulebook's place; "": an empty one
        juce::String error;
    };
    const juce::String notRegular = " is not a regular file (a device, FIFO or socket); the song must be an audio file";
    const juce::String folderThere = "cannot write " + reference.getFullPathName() + ": a folder stands there";
    const Case cases[] {
        { "a FIFO", fifo, nullptr, fifo.getFullPathName() + notRegular },
        { "a link to a device", device, nullptr, device.getFullPathName() + notRegular },
        { "an empty folder at the rulebook's place", song, "", folderThere },
        { "a folder with a file at the rulebook's place", song, "notes.txt", folderThere },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        quenta::test::clearDataFolder();
        if (c.folderHolds != nullptr)
        {
            ASSERT_TRUE (reference.createDirectory());
            if (*c.folderHolds != 0)
            {
                ASSERT_TRUE (reference.getChildFile (c.folderHolds).replaceWithText ("kept"));
            }
        }

        const auto match = matchReferenceSong (c.song, 512);
        EXPECT_FALSE (match.matched);
        EXPECT_EQ (match.message, c.error);
        if (c.folderHolds != nullptr)
        {
            EXPECT_TRUE (reference.isDirectory());
            if (*c.folderHolds != 0)
            {
                EXPECT_EQ (reference.getChildFile (c.folderHolds).loadFileAsString(), "kept");
            }
        }
    }

    int unread = 0;
    ASSERT_EQ (::ioctl (fifoEnds, FIONREAD, &unread), 0);
    EXPECT_EQ (unread, (int) waiting.size());
    ::close (fifoEnds);
}

namespace
{
// Stems written byte by byte, chunk by chunk, to say what the framework's
// writers never would.
std::string littleEndian (juce::uint32 value, int bytes = 4)
{
    std::string out;
    for (int k = 0; k < bytes; ++k)
        out += (char) ((value >> (8 * k)) & 0xff);
    return out;
}

std::string bigEndian (juce::uint32 value, int bytes = 4)
{
    std::string out;
    for (int k = bytes - 1; k >= 0; --k)
        out += (char) ((value >> (8 * k)) & 0xff);
    return out;
}

// One chunk: its name, the length it claims (its body's unless given), its
// body, and the pad byte IFF puts after a body of odd length.
std::string chunk (bool aiff, const char* name, const std::string& body, std::optional<juce::uint32> claimed = {})
{
    const auto length = claimed.value_or ((juce::uint32) body.size());
    return std::string (name, 4) + (aiff ? bigEndian (length) : littleEndian (length)) + body + ((body.size() & 1) != 0 ? std::string (1, '\0') : "");
}

// 16-bit mono at 48 kHz.
std::string wavFormat()
{
    return chunk (false, "fmt ", littleEndian (1, 2) + littleEndian (1, 2) + littleEndian (48000) + littleEndian (96000)
                                     + littleEndian (2, 2) + littleEndian (16, 2));
}

// `frames` 16-bit frames of a tone at 0.3 of full scale.
std::string toneSamples (int frames, bool aiff)
{
    std::string out;
    for (int i = 0; i < frames; ++i)
    {
        const auto value = (juce::uint32) (juce::uint16) (std::int16_t) std::lround (0.3 * 32767.0 * std::sin (0.05 * i));
        out += aiff ? bigEndian (value, 2) : littleEndian (value, 2);
    }
    return out;
}

std::string wavFile (const std::string& chunks, juce::uint32 riffSize)
{
    return "RIFF" + littleEndian (riffSize) + "WAVE" + chunks;
}

// Mono at 48 kHz, `bits` a sample, `frames` long.
std::string aiffCommon (int frames, int bits)
{
    const std::string rate ("\x40\x0e\xbb\x80\0\0\0\0\0\0", 10); // 48000 as an 80-bit float
    return chunk (true, "COMM", bigEndian (1, 2) + bigEndian ((juce::uint32) frames) + bigEndian ((juce::uint32) bits, 2) + rate);
}

std::string aiffSound (const std::string& samples, juce::int32 offset = 0)
{
    return chunk (true, "SSND", bigEndian ((juce::uint32) offset) + bigEndian (0) + samples);
}

std::string aiffFile (const std::string& chunks)
{
    return "FORM" + bigEndian ((juce::uint32) chunks.size() + 4) + "AIFF" + chunks;
}
} // namespace

// A 96 KB WAV with a "bext" chunk after its samples claiming 512 MB made the
// framework's reader allocate 512 MB, kept for the whole render (three such
// stems: 1.6 GB at peak). A chunk that claims more than the file holds is
// left out, and a stem whose samples such a chunk hides is refused.
TEST_F (RendererInput, AMetadataChunkCostsNoMoreThanTheFileHolds)
{
    quenta::test::clearDataFolder();
    constexpr int frames = 48000;
    const auto samples = chunk (false, "data", toneSamples (frames, false));
    const auto write = [this] (const char* name, const std::string& bytes) {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        return file;
    };

    struct Case
    {
        const char* name;
        juce::File file;
        juce::String message; // the warning, or the error for a stem refused
        bool refused;
    };
    const Case cases[] {
        { "a bext claiming 512 MB after the samples",
          write ("bext.wav", wavFile (wavFormat() + samples + chunk (false, "bext", "", 512u << 20), 0xfffffff0)),
          "bext.wav: its \"bext\" chunk after the samples claims 536870912 bytes where the file holds 0; it is read without that chunk", false },
        { "a cue chunk claiming 2 GB with some of it there",
          write ("cue.wav", wavFile (wavFormat() + samples + std::string ("cue ") + littleEndian (0x7fffffff) + std::string (100, 'x'), 0x7fffffff)),
          "cue.wav: its \"cue \" chunk after the samples claims 2147483647 bytes where the file holds 100; it is read without that chunk", false },
        { "a bext claiming 512 MB before the samples",
          write ("first.wav", wavFile (wavFormat() + chunk (false, "bext", std::string (602, ' '), 512u << 20) + samples, 0xfffffff0)),
          "cannot read " + folder.getChildFile ("first.wav").getFullPathName()
              + ": its \"bext\" chunk claims 536870912 bytes where the file holds 96610 past its header", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SessionRenderer renderer (options());
        EXPECT_EQ (renderer.load ({ c.file }), ! c.refused) << renderer.error();
        if (c.refused)
        {
            EXPECT_EQ (renderer.error(), c.message);
            const auto match = matchReferenceSong (c.file, 512);
            EXPECT_EQ (match.message, c.message) << "a song to match is read by the same rules";
            continue;
        }
        ASSERT_EQ (renderer.warnings().size(), 1);
        EXPECT_TRUE (renderer.warnings()[0].endsWith (c.message)) << renderer.warnings()[0];
        ASSERT_EQ (renderer.tracks().size(), 1u);
        EXPECT_EQ (renderer.tracks()[0]->length, frames);
        // The reader never took the chunk in.
        EXPECT_FALSE (renderer.tracks()[0]->reader->metadataValues.containsKey (juce::WavAudioFormat::bwavCodingHistory));

        juce::AudioBuffer<float> mix;
        ASSERT_TRUE (renderer.render (mix, {})) << renderer.error();
        EXPECT_GT (mix.getMagnitude (frames - 4800, 4800), 0.01f);
    }
}

// An odd-length chunk before the sound chunk hid it from the checks (its pad
// byte was skipped for WAV only): an SSND offset of -60 rendered 60 header
// bytes as audio, exit 0, and one of -2 GB was refused as a file "cut or
// replaced during the render". An AIFF without a sound chunk rendered its
// own header, 19 frames of it.
TEST_F (RendererInput, AnAiffIsWalkedPastItsOddChunksToItsSound)
{
    constexpr int frames = 4800;
    const auto annotation = chunk (true, "ANNO", "hello"); // 5 bytes and a pad
    struct Case
    {
        const char* name;
        std::string bytes;
        juce::String error; // empty: renders `frames` frames
    };
    const Case cases[] {
        { "after an odd chunk", aiffFile (aiffCommon (frames, 16) + annotation + aiffSound (toneSamples (frames, true))), {} },
        { "60 bytes before its chunk, after an odd one",
          aiffFile (aiffCommon (frames, 16) + annotation + aiffSound (toneSamples (frames, true), -60)),
          "its header puts the samples before their own chunk (an SSND offset of -60 bytes)" },
        { "2 GB before its chunk, after an odd one",
          aiffFile (aiffCommon (frames, 16) + annotation + aiffSound (toneSamples (frames, true), -0x7ffffff0)),
          "its header puts the samples before their own chunk (an SSND offset of -2147483632 bytes)" },
        { "no sound chunk", aiffFile (aiffCommon (frames, 16) + annotation), "it has no \"SSND\" chunk, so it holds no audio" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile ("stem.aiff");
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        SessionRenderer renderer (options());
        EXPECT_EQ (renderer.load ({ file }), c.error.isEmpty()) << renderer.error();
        if (c.error.isNotEmpty())
        {
            EXPECT_EQ (renderer.error(), "cannot read " + file.getFullPathName() + ": " + c.error);
            continue;
        }
        ASSERT_EQ (renderer.tracks().size(), 1u);
        EXPECT_EQ (renderer.tracks()[0]->length, frames);
        EXPECT_TRUE (renderer.warnings().isEmpty()) << renderer.warnings().joinIntoString ("; ");
    }
}

// AIFF samples of 12, 33 or 64 bits rendered as silence, exit 0. AIFF allows
// 1 to 32 bits, each sample left-justified in whole bytes: those are read as
// the whole bytes' size, and larger ones refused.
TEST_F (RendererInput, AnAiffOfAnySampleSizeItAllowsIsDecodedAndNoOtherRendersSilence)
{
    constexpr int frames = 480;
    // Every sample at 0.5 of full scale (and the last bit a size keeps set, for 1 bit: -1).
    const auto samplesOf = [] (int bits) {
        const int bytes = (bits + 7) / 8;
        std::string sample (1, '\x40');
        if (bits == 1)
            sample[0] = '\x80';
        sample.resize ((size_t) bytes, '\0');
        std::string out;
        for (int i = 0; i < frames; ++i)
            out += sample;
        return out;
    };

    struct Case
    {
        int bits;
        float value; // 0: refused
    };
    const Case cases[] { { 1, -1.0f }, { 4, 0.5f }, { 12, 0.5f }, { 20, 0.5f }, { 16, 0.5f }, { 32, 0.5f }, { 33, 0.0f }, { 64, 0.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bits);
        const auto file = folder.getChildFile (juce::String (c.bits) + " bits.aiff");
        const auto bytes = aiffFile (aiffCommon (frames, c.bits) + aiffSound (samplesOf (c.bits)));
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

        SessionRenderer renderer (options());
        EXPECT_EQ (renderer.load ({ file }), c.value != 0.0f) << renderer.error();
        if (c.value == 0.0f)
        {
            EXPECT_TRUE (renderer.error().startsWith ("cannot read " + file.getFullPathName() + ": its samples are " + juce::String (c.bits) + "-bit"))
                << renderer.error();
            continue;
        }
        ASSERT_EQ (renderer.tracks().size(), 1u);
        EXPECT_EQ (renderer.tracks()[0]->length, frames);
        juce::AudioBuffer<float> read (1, frames);
        ASSERT_TRUE (renderer.tracks()[0]->reader->read (&read, 0, frames, 0, true, false));
        EXPECT_EQ (read.getSample (0, 0), c.value);
        EXPECT_EQ (read.getSample (0, frames - 1), c.value);
    }
}

// Two hours less ten frames printed as "119:60.0".
TEST (StemLength, DurationsRoundToTheTenthBeforeTheyAreSplit)
{
    struct Case
    {
        juce::int64 samples;
        const char* text;
    };
    const Case cases[] {
        { 2 * 3600 * 48000 - 10, "120:00.0" }, { 60 * 48000 - 10, "1:00.0" }, { 0, "0:00.0" },
        { 125 * 48000 + 14400, "2:05.3" }, { 7199 * 48000 + 43200, "119:59.9" }, { 4800, "0:00.1" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (audioDuration (c.samples, 48000.0), c.text) << c.samples;
}
