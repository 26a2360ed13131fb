// What the renderer writes and says: the targets it refuses, the rulebook it
// names, and a master bus whose output is broken or silent, or a mix silent
// from stems that sound, counted as a failure.
#include "LoudnessMeasure.h"
#include "MixFile.h"
#include "OutputTarget.h"
#include "ReferenceMatch.h"
#include "RenderReport.h"
#include "RenderSummary.h"
#include "SessionRenderer.h"
#include "support/FileSizeLimit.h"
#include "support/TestEnvironment.h"

#include "processor/QuentaAudioProcessor.h"
#include "rules/RulebookFile.h"
#include "rules/UserDataFolder.h"
#include "rules/Utf8.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
class RendererOutput : public ::testing::Test
{
protected:
    void SetUp() override { quenta::test::clearDataFolder(); }
    void TearDown() override { quenta::test::clearDataFolder(); }

    // Two seconds of a tone over noise, as a 24-bit stereo WAV.
    juce::File writeStem (const juce::String& name) const
    {
        juce::AudioBuffer<float> audio (2, 96000);
        juce::Random random (7);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, 0.3f * std::sin (0.05f * (float) i) + 0.05f * (random.nextFloat() - 0.5f));

        const auto file = folder.getChildFile (name);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), 48000.0, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file;
    }

    static void installRulebook (const std::string& json)
    {
        const auto rulebooks = quenta::test::sandboxDataFolder().getChildFile ("rulebooks");
        ASSERT_TRUE (rulebooks.createDirectory());
        ASSERT_TRUE (rulebooks.getChildFile ("engineer.json").replaceWithData (json.data(), json.size())); // its bytes as they are
        ASSERT_TRUE (quenta::test::sandboxDataFolder().getChildFile ("session.json").replaceWithText (R"({ "engineer": "engineer" })"));
    }

    const juce::File folder = quenta::test::freshScratchFolder ("render-output");
};
} // namespace

// --report pointed at a stem or at the mix overwrote it, exit 0; -o pointed at
// a device, FIFO or link replaced it with a regular file.
TEST_F (RendererOutput, OnlyANewFileOrARegularOneThatIsNoOtherFileIsWritten)
{
    const auto stem = writeStem ("stem.wav");
    const auto existing = folder.getChildFile ("old mix.wav");
    ASSERT_TRUE (existing.replaceWithText ("an earlier mix"));
    const auto mix = folder.getChildFile ("mix.wav");
    const auto fifo = folder.getChildFile ("fifo.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto linkToNew = folder.getChildFile ("link.wav");
    std::filesystem::create_symlink ("new.wav", linkToNew.getFullPathName().toStdString());
    const auto socketFile = folder.getChildFile ("socket.wav");
    {
        const int s = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const auto path = socketFile.getFullPathName().toStdString();
        ASSERT_LT (path.size(), sizeof (address.sun_path));
        std::strcpy (address.sun_path, path.c_str());
        ASSERT_EQ (::bind (s, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
        ::close (s);
    }

    const OutputTarget mixTarget { mix, "-o", "the mix" };
    struct Case
    {
        const char* name;
        OutputTarget target;
        std::vector<OutputTarget> others;
        const char* error; // nullptr: may be written
    };
    const Case cases[] {
        { "a new file", mixTarget, {}, nullptr },
        { "a regular file", { existing, "-o", "the mix" }, {}, nullptr },
        { "a new report beside the mix", { folder.getChildFile ("r.json"), "--report", "the report" }, { mixTarget }, nullptr },
        { "the report at a stem", { stem, "--report", "the report" }, { mixTarget }, "is also an input; the report would overwrite it" },
        { "the report at the mix", { mix, "--report", "the report" }, { mixTarget }, "is also the mix (-o); the report would overwrite it" },
        { "the report at the mix by another path", { folder.getChildFile ("x/../mix.wav"), "--report", "the report" }, { mixTarget },
          "is also the mix (-o)" },
        { "the mix at a stem", { stem, "-o", "the mix" }, {}, "is also an input; the mix would overwrite it" },
        { "a link", { linkToNew, "-o", "the mix" }, {}, "is a symbolic link" },
        { "a FIFO", { fifo, "-o", "the mix" }, {}, "is not a regular file (a device, FIFO or socket)" },
        { "a socket", { socketFile, "--report", "the report" }, { mixTarget }, "is not a regular file" },
        { "a device", { juce::File ("/dev/null"), "-o", "the mix" }, {}, "is not a regular file" },
        { "a folder", { folder, "-o", "the mix" }, {}, "is a folder; -o needs a file name" },
        { "a missing folder", { folder.getChildFile ("none/r.json"), "--report", "the report" }, {}, "does not exist" },
    };
    for (const auto& c : cases)
    {
        juce::String error;
        EXPECT_EQ (checkOutputTarget (c.target, { stem }, c.others, error), c.error == nullptr) << c.name << ": " << error;
        if (c.error != nullptr)
        {
            EXPECT_TRUE (error.contains (c.error)) << c.name << ": " << error;
        }
    }
    EXPECT_FALSE (folder.getChildFile ("new.wav").exists());
    EXPECT_EQ (existing.loadFileAsString(), "an earlier mix");
}

// -o or --report naming the rulebook --match writes was accepted, and the
// rulebook became the mix or the report; a report in a folder that takes no
// file was found only once the render was done and the mix in place.
TEST_F (RendererOutput, NoOutputIsTheMatchedRulebookNorInAFolderThatTakesNoFile)
{
    const auto stem = writeStem ("stem.wav");
    const auto reference = rulebookFileForStyle (kSessionReferenceStyle);
    ASSERT_TRUE (reference.getParentDirectory().createDirectory());
    const juce::String kept (R"({ "name": "Reference Match" })");
    ASSERT_TRUE (reference.replaceWithText (kept));
    const auto otherSpelling = reference.getParentDirectory().getChildFile ("x/../" + reference.getFileName());

    const OutputTarget mix { folder.getChildFile ("mix.wav"), "-o", "the mix" };
    const OutputTarget report { folder.getChildFile ("r.json"), "--report", "the report" };
    const OutputTarget matched { reference, "--match", "the reference rulebook" };
    // Permissions do not stop root, so root gets a folder no file can be made
    // in whoever asks: sysfs (read-only where it is mounted so).
    const auto noFiles = folder.getChildFile ("no files");
    ASSERT_TRUE (noFiles.createDirectory());
    ASSERT_EQ (::chmod (noFiles.getFullPathName().toRawUTF8(), 0555), 0);
    const auto takesNoFile = ::geteuid() == 0 ? juce::File ("/sys") : noFiles;

    struct Case
    {
        const char* name;
        std::vector<OutputTarget> targets;
        std::vector<OutputTarget> alsoWritten;
        juce::String error; // empty: may be written
    };
    std::vector<Case> cases {
        { "a mix and a report beside it", { mix, report }, { matched }, {} },
        { "the mix at the rulebook", { { reference, "-o", "the mix" } }, { matched },
          reference.getFullPathName() + " is also the reference rulebook (--match); the mix would overwrite it" },
        { "the report at the rulebook by another path", { mix, { otherSpelling, "--report", "the report" } }, { matched },
          otherSpelling.getFullPathName() + " is also the reference rulebook (--match); the report would overwrite it" },
        { "the rulebook's file without --match", { { reference, "-o", "the mix" } }, {}, {} },
    };
    if (takesNoFile.isDirectory())
    {
        const auto unwritable = takesNoFile.getChildFile ("quenta-report.json");
        cases.push_back ({ "a report in a folder that takes no file", { mix, { unwritable, "--report", "the report" } }, {},
                           "cannot write " + unwritable.getFullPathName() + ": " });
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String error;
        EXPECT_EQ (checkOutputTargets (c.targets, c.alsoWritten, { stem }, error), c.error.isEmpty()) << error;
        EXPECT_TRUE (error.startsWith (c.error)) << error;
    }
    EXPECT_EQ (reference.loadFileAsString(), kept);
    EXPECT_EQ (reference.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2) << "nothing is left of the checks";
    EXPECT_EQ (noFiles.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}

// On a full disk the mix came out shorter than its header claims and
// replaced the earlier mix, reported as written; a report came out empty.
// The disk fills up here `short` bytes before the new file's end, or after
// `limit` bytes of it: at its last byte, which the framework's streams wrote
// as they were destroyed and whose failure they forgot, half-way, at once.
TEST_F (RendererOutput, AMixOrReportThatDoesNotFitLeavesTheEarlierFileAsItWas)
{
    const auto stem = writeStem ("Piano.wav");
    SessionRenderer renderer ({});
    ASSERT_TRUE (renderer.load ({ stem })) << renderer.error();
    juce::AudioBuffer<float> mix;
    ASSERT_TRUE (renderer.render (mix, {})) << renderer.error();
    const auto loudness = measureLoudness (mix, 48000.0);

    const auto mixFile = folder.getChildFile ("mix.wav"), reportFile = folder.getChildFile ("r.json");
    const auto writeMix = [&] (juce::String& error)
    {
        MixFile file;
        if (! file.open (mixFile, { stem }, 48000.0, error))
            return false;
        // In pieces, as a render hands them on, so its last bytes still wait
        // in the stream when it ends.
        for (int start = 0; start < mix.getNumSamples(); start += 512)
        {
            const juce::AudioBuffer<float> piece (mix.getArrayOfWritePointers(), 2, start, std::min (512, mix.getNumSamples() - start));
            if (! file.write (piece, piece.getNumSamples(), error))
                return false;
        }
        return file.finish (error);
    };
    const auto writeReport = [&] (juce::String& error) { return writeRenderReport (renderer, loudness, reportFile, error); };

    // Their sizes when there is room.
    juce::String error;
    ASSERT_TRUE (writeMix (error)) << error;
    ASSERT_TRUE (writeReport (error)) << error;
    const auto mixBytes = (rlim_t) mixFile.getSize(), reportBytes = (rlim_t) reportFile.getSize();

    struct Case
    {
        const char* name;
        juce::File target;
        rlim_t limit;
    };
    const Case cases[] {
        { "the mix short of its last byte", mixFile, mixBytes - 1 },
        { "the mix half-way", mixFile, mixBytes / 2 },
        { "the mix at its header", mixFile, 20 },
        { "the report short of its last byte", reportFile, reportBytes - 1 },
        { "the report at once", reportFile, 0 },
    };
    const juce::String earlier ("an earlier file");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.target.replaceWithText (earlier));
        error.clear();
        bool written = true;
        {
            const quenta::test::FileSizeLimit full (c.limit);
            written = c.target == mixFile ? writeMix (error) : writeReport (error);
        }
        EXPECT_FALSE (written);
        EXPECT_EQ (error, "cannot write " + c.target.getFullPathName() + ": " + juce::String (std::strerror (EFBIG))
                              + "; the file already there is kept as it was");
        EXPECT_EQ (c.target.loadFileAsString(), earlier);
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 3) << "no temporary file is left";
    }
}

TEST (RendererMasterLevels, BrokenOrSilentOutputFromASoundingMixIsAFault)
{
    struct Case
    {
        const char* name;
        SessionRenderer::MasterLevels levels;
        const char* fault; // nullptr: none
    };
    const Case cases[] {
        { "a sounding mix", { 0.5f, 0.9f, 0 }, nullptr },
        { "silence in, silence out", { 0.0f, 0.0f, 0 }, nullptr },
        { "a mix at -100 dB in, silence out", { 1.0e-5f, 0.0f, 0 }, nullptr },
        { "a quiet mix out", { 0.5f, 2.0e-5f, 0 }, nullptr },
        { "silence out of a sounding mix", { 0.5f, 0.0f, 0 }, "the master bus put out silence where the tracks sent it a mix peaking at -6.0 dBFS" },
        { "NaN out", { 0.5f, 0.9f, 3 }, "the master bus put out 3 samples that are not finite numbers" },
        { "NaN out of silence", { 0.0f, 0.0f, 1 }, "the master bus put out 1 samples that are not finite numbers" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.levels.fault(), juce::String (c.fault == nullptr ? "" : c.fault)) << c.name;
}

// Extreme mastering values gave a NaN ceiling and limiter, an all-silent mix
// or one pinned near the ceiling like DC, each reported as a good render.
TEST_F (RendererOutput, ExtremeMasteringValuesStillGiveAMix)
{
    const auto stem = writeStem ("music.wav");
    const char* rulebooks[] {
        R"({ "mastering": { "ceiling_db": 1e300 } })",
        R"({ "mastering": { "ceiling_db": -1e300 } })",
        R"({ "mastering": { "target_lufs": 1e300, "max_makeup_db": 1e300 } })",
        R"({ "mastering": { "air_lift_db": 1e6, "lowmid_cut_db": -1e6 } })",
        R"({ "gain": { "fader_peak_ceiling_dbfs": 1e300 } })",
        R"({ "bus_chains": { "mix_bus": [ { "plugin": "Channel EQ", "sliders": { "Low Shelf Gain": 1000, "Peak 1 Gain": 1e9, "Peak 1 Frequency": 1e9 } },
                                          { "plugin": "Compressor", "gr_db": -1e300, "sliders": { "Ratio": -5, "Attack": 0, "Release": 1e300 } } ] } })",
    };
    for (const auto* rulebook : rulebooks)
    {
        SCOPED_TRACE (rulebook);
        quenta::test::clearDataFolder();
        installRulebook (rulebook);

        SessionRenderer renderer ({});
        ASSERT_TRUE (renderer.load ({ stem })) << renderer.error();
        juce::AudioBuffer<float> mix;
        ASSERT_TRUE (renderer.render (mix, {})) << renderer.error();
        EXPECT_EQ (renderer.masterFault(), juce::String());

        double sum = 0.0, squares = 0.0;
        const int from = 48000, n = mix.getNumSamples() - from; // past the start-up estimate
        for (int ch = 0; ch < 2; ++ch)
            for (int i = from; i < from + n; ++i)
            {
                const double x = mix.getSample (ch, i);
                ASSERT_TRUE (std::isfinite (x));
                sum += x;
                squares += x * x;
            }
        const double mean = sum / (2.0 * n), rms = std::sqrt (squares / (2.0 * n));
        EXPECT_GT (rms, 0.01) << "silent";
        EXPECT_LT (std::abs (mean), 0.2 * rms) << "pinned like DC";
        EXPECT_LE (mix.getMagnitude (0, mix.getNumSamples()), 1.0f);
    }
}

// The renderer never said when a rulebook was refused; a refusal quoting a
// byte that is not UTF-8 ended it before the report was written.
TEST_F (RendererOutput, TheSummaryAndTheReportNameTheRulebookAndWhyOneWasRefused)
{
    const auto stem = writeStem ("Piano.wav");
    const auto rulebookFile = quenta::test::sandboxDataFolder().getChildFile ("rulebooks/engineer.json").getFullPathName();

    struct Case
    {
        const char* name;
        const char* rulebook; // nullptr: no file
        const char* line;
        nlohmann::ordered_json report;
        const char* refusalHolds = nullptr; // in the summary's line and the report alike
    };
    const Case cases[] {
        { "a rulebook", R"({ "name": "Engineer", "style_name": "Warm Engineer" })", "rulebook: Warm Engineer (style engineer)",
          { { "style", "engineer" }, { "name", "Warm Engineer" }, { "refused", nullptr } } },
        { "a broken rulebook", R"({ "name": )", "rulebook: none (the built-in defaults); cannot use ",
          { { "style", nullptr }, { "name", nullptr } } },
        { "no rulebook", nullptr, "rulebook: none (the built-in defaults); cannot use ",
          { { "style", nullptr }, { "name", nullptr }, { "refused", (rulebookFile + ": no such file").toStdString() } } },
        { "a rulebook named with a byte that is not UTF-8", "{ \"name\": \"Bad\xff\" }", "rulebook: none (the built-in defaults); cannot use ",
          { { "style", nullptr }, { "name", nullptr } }, "Bad\xef\xbf\xbd" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        quenta::test::clearDataFolder();
        if (c.rulebook != nullptr)
        {
            installRulebook (c.rulebook);
        }
        else
        {
            ASSERT_TRUE (quenta::test::sandboxDataFolder().createDirectory());
            ASSERT_TRUE (quenta::test::sandboxDataFolder().getChildFile ("session.json").replaceWithText (R"({ "engineer": "engineer" })"));
        }

        SessionRenderer renderer ({});
        ASSERT_TRUE (renderer.load ({ stem })) << renderer.error();
        juce::AudioBuffer<float> mix;
        ASSERT_TRUE (renderer.render (mix, {})) << renderer.error();

        // One line for the track and the master alike.
        juce::StringArray rulebookLines;
        for (const auto& line : renderSummary (renderer))
            if (line.startsWith ("rulebook: "))
                rulebookLines.add (line);
        ASSERT_EQ (rulebookLines.size(), 1) << renderSummary (renderer).joinIntoString ("\n");
        EXPECT_TRUE (rulebookLines[0].startsWith (c.line)) << rulebookLines[0];
        if (c.rulebook != nullptr && juce::String (c.line).contains ("cannot use"))
        {
            EXPECT_TRUE (rulebookLines[0].contains (rulebookFile + ": [json.exception.parse_error")) << rulebookLines[0];
        }
        for (const auto& line : renderSummary (renderer))
            EXPECT_TRUE (quenta::isValidUtf8 (line.toStdString())) << line;
        if (c.refusalHolds != nullptr)
        {
            EXPECT_TRUE (rulebookLines[0].contains (juce::String::fromUTF8 (c.refusalHolds))) << rulebookLines[0];
        }

        const auto reportFile = folder.getChildFile ("report.json");
        juce::String error;
        ASSERT_TRUE (writeRenderReport (renderer, measureLoudness (mix, 48000.0), reportFile, error)) << error;
        const auto report = nlohmann::ordered_json::parse (reportFile.loadFileAsString().toStdString());
        for (const auto& object : report)
        {
            for (const auto& [key, value] : c.report.items())
                EXPECT_EQ (object["rulebook"][key], value) << key;
            if (c.refusalHolds != nullptr)
            {
                EXPECT_NE (object["rulebook"]["refused"].get<std::string>().find (c.refusalHolds), std::string::npos)
                    << object["rulebook"]["refused"];
            }
        }
    }
}

// A stem whose file name is not UTF-8 ended the renderer (exit 134) after
// the mix was in place and before the report was written.
TEST_F (RendererOutput, AStemNameThatIsNotUtf8ReachesTheSummaryAndTheReportReplaced)
{
    // As the renderer takes it from its command line: the bytes as they are.
    const auto stem = writeStem (juce::String::fromUTF8 ("Pi\xffno.wav"));
    ASSERT_TRUE (stem.existsAsFile());

    SessionRenderer renderer ({});
    ASSERT_TRUE (renderer.load ({ stem })) << renderer.error();
    juce::AudioBuffer<float> mix;
    ASSERT_TRUE (renderer.render (mix, {})) << renderer.error();

    const auto summary = renderSummary (renderer);
    EXPECT_TRUE (summary[0].startsWith (juce::String::fromUTF8 ("Pi\xef\xbf\xbdno: "))) << summary[0];
    for (const auto& line : summary)
        EXPECT_TRUE (quenta::isValidUtf8 (line.toStdString())) << line;

    const auto reportFile = folder.getChildFile ("report.json");
    juce::String error;
    ASSERT_TRUE (writeRenderReport (renderer, measureLoudness (mix, 48000.0), reportFile, error)) << error;
    const auto report = nlohmann::ordered_json::parse (reportFile.loadFileAsString().toStdString());
    ASSERT_EQ (report.size(), 2u);
    EXPECT_EQ (report[0]["track"], "Pi\xef\xbf\xbdno");
    EXPECT_EQ (report[1]["track"], "Master");
}

TEST (RendererMixLevels, SilenceOutOfStemsThatSoundIsAFault)
{
    struct Case
    {
        const char* name;
        SessionRenderer::MixLevels levels;
        const char* fault; // nullptr: none
    };
    const Case cases[] {
        { "sounding stems, a sounding mix", { 0.5f, 0.4f }, nullptr },
        { "silent stems, a silent mix", { 0.0f, 0.0f }, nullptr },
        { "quiet stems (-70 dB), a silent mix", { 3.0e-4f, 0.0f }, nullptr },
        { "sounding stems, a quiet mix", { 0.5f, 2.0e-5f }, nullptr },
        { "sounding stems, a silent mix", { 0.5f, 0.0f }, "the mix came out silent (-100 dBFS and below) from stems peaking at -6.0 dBFS" },
        { "stems at -50 dB, a mix at -100 dB", { 3.16e-3f, 1.0e-5f }, "the mix came out silent (-100 dBFS and below) from stems peaking at -50.0 dBFS" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.levels.fault(), juce::String (c.fault == nullptr ? "" : c.fault)) << c.name;
}

// A rulebook whose every number was -1e308 set every level to -inf: a silent
// mix of sounding stems, reported as a good render with "-inf LUFS" in its
// summary. Whatever a rulebook makes of them, stems that sound never give a
// silent mix without a failure; silent stems give a silent mix, and no fault.
TEST_F (RendererOutput, AMixThatComesOutSilentFromStemsThatSoundIsAFailure)
{
    const auto stem = writeStem ("kick.wav"); // named so the rulebook's level for kicks applies
    const auto silent = folder.getChildFile ("silence.wav");
    {
        juce::AudioBuffer<float> audio (2, 48000);
        audio.clear();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (silent.createOutputStream().release(), 48000.0, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    std::ifstream in (juce::File (QUENTA_TEST_FIXTURES).getChildFile ("rulebooks/full_engineer.json").getFullPathName().toStdString());
    auto absurd = nlohmann::json::parse (in);
    const std::function<void (nlohmann::json&)> everyNumber = [&] (nlohmann::json& value) {
        if (value.is_number())
            value = -1.0e308;
        for (auto& inner : value)
            if (value.is_structured())
                everyNumber (inner);
    };
    everyNumber (absurd);

    struct Case
    {
        const char* name;
        juce::File stem;
        std::string rulebook; // empty: none
        bool master;
    };
    const Case cases[] {
        { "sounding stems", stem, {}, true },
        { "silent stems", silent, {}, true },
        { "silent stems, every number -1e308", silent, absurd.dump(), true },
        { "sounding stems, every number -1e308", stem, absurd.dump(), true },
        { "sounding stems, every number -1e308, no master", stem, absurd.dump(), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        quenta::test::clearDataFolder();
        if (! c.rulebook.empty())
            installRulebook (c.rulebook);
        SessionRenderer::Options options;
        options.master = c.master;
        SessionRenderer renderer (options);
        ASSERT_TRUE (renderer.load ({ c.stem })) << renderer.error();
        juce::AudioBuffer<float> mix;
        ASSERT_TRUE (renderer.render (mix, {})) << renderer.error();

        const bool silentMix = mix.getMagnitude (0, mix.getNumSamples()) <= 1.0e-5f;
        if (c.stem == stem && silentMix)
            EXPECT_TRUE (renderer.renderFault().contains ("the mix came out silent (-100 dBFS and below) from stems peaking at -"))
                << renderer.renderFault();
        else
            EXPECT_EQ (renderer.renderFault(), juce::String());
    }
}

// After kill -9 a visible "mix_temp….wav" stayed beside the target, and a
// glob of stems took it in on the next render.
TEST_F (RendererOutput, TheMixOnItsWayIsAHiddenFile)
{
    const auto target = folder.getChildFile ("mix.wav");
    MixFile mix;
    juce::String error;
    ASSERT_TRUE (mix.open (target, {}, 48000.0, error)) << error;
    const auto files = folder.findChildFiles (juce::File::findFiles, false);
    ASSERT_EQ (files.size(), 1);
    EXPECT_TRUE (files[0].getFileName().startsWith (".mix_temp")) << files[0].getFileName();
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*.wav").isEmpty());
}

// An empty HOME made the renderer write "/.quenta/install.json", and a
// relative one wrote under the folder it was started from.
TEST (RendererHome, AHomeThatIsNoFullPathIsTakenFromTheUserDatabase)
{
    const juce::String sandbox (std::getenv ("HOME"));
    const auto fromDatabase = juce::File (juce::CharPointer_UTF8 (::getpwuid (::getuid())->pw_dir));
    struct Case
    {
        const char* home;
        juce::File expected;
    };
    const Case cases[] { { "", fromDatabase }, { "relative/home", fromDatabase }, { ".", fromDatabase },
                         { sandbox.toRawUTF8(), juce::File (sandbox) } };
    for (const auto& c : cases)
    {
        ::setenv ("HOME", c.home, 1);
        const auto home = userHomeFolder();
        const auto data = userDataFolderLocation();
        ::setenv ("HOME", sandbox.toRawUTF8(), 1);
        EXPECT_EQ (home, c.expected) << c.home;
        EXPECT_EQ (data, c.expected.getChildFile (".quenta")) << c.home;
    }
}
