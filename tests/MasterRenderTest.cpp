// A whole session through the offline renderer: four synthetic stems, one
// instance each and one on the master bus, an engineer rulebook asking for a
// loudness and a ceiling, and the rendered mix measured by a standard meter.
#include "support/TestEnvironment.h"

#include "LoudnessMeasure.h"
#include "MasterSummary.h"
#include "RenderReport.h"
#include "SessionRenderer.h"

#include "processor/QuentaAudioProcessor.h"
#include "processor/UiSnapshot.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace
{
// Every stem and the renderer's measurements use this sample rate.
constexpr double rate = 48000.0;
// Each stem lasts 20 seconds, which is 960000 samples at 48 kHz.
constexpr double seconds = 20.0;
constexpr double beat = 0.6; // 100 BPM
constexpr double twoPi = juce::MathConstants<double>::twoPi;

using Stereo = std::pair<std::vector<float>, std::vector<float>>;

// A zeroed mono track of the full length, which each generator fills or adds into.
std::vector<float> silence() { return std::vector<float> ((size_t) (seconds * rate), 0.0f); }

// One drum hit per beat. The condition b * beat < seconds gives hits 0 to 33 (33 × 0.6 = 19.8 s).
std::vector<float> kick()
{
    auto out = silence();
    for (int b = 0; b * beat < seconds; ++b)
    {
        // The hit's first sample; for example, b = 1 gives 0.6 × 48000 = 28800.
        const auto start = (size_t) (b * beat * rate);
        double phase = 0.0;
        // Each hit lasts 0.35 s (16800 samples). The bound on out.size() cuts off a hit that would
        // run past the end.
        for (size_t i = 0; i < (size_t) (0.35 * rate) && start + i < out.size(); ++i)
        {
            const double t = (double) i / rate;
            // Phase is accumulated so the pitch can sweep without jumps, from 155 Hz at the onset
            // down towards 45 Hz. The amplitude decays as exp(-9t).
            phase += twoPi * (45.0 + 110.0 * std::exp (-t * 30.0)) / rate;
            out[start + i] += (float) (0.9 * std::sin (phase) * std::exp (-t * 9.0));
        }
    }
    return out;
}

// A four-note line in which each note lasts one bar of four beats (2.4 s), with added second and
// third harmonics.
std::vector<float> bass()
{
    const double notes[] { 41.2, 41.2, 55.0, 49.0 };
    auto out = silence();
    // Phase carries across note changes, so the waveform stays continuous when the pitch steps.
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = (double) i / rate;
        // Picks the bar's note; for example, t = 5 s gives (int)(5 / 2.4) % 4 = 2, which is 55 Hz.
        phase += twoPi * notes[(int) (t / (4 * beat)) % 4] / rate;
        // A sawtooth envelope per beat, falling from 0.55 to 0.275 and then jumping back up.
        const double envelope = 0.55 * (1.0 - 0.5 * std::fmod (t, beat) / beat);
        out[i] = (float) (envelope * (std::sin (phase) + 0.3 * std::sin (2 * phase) + 0.1 * std::sin (3 * phase)));
    }
    return out;
}

// A stereo chord part: the chord changes every four beats and each strike decays over two beats.
Stereo keys()
{
    const double chords[4][3] { { 164.8, 196.0, 246.9 }, { 220.0, 261.6, 329.6 }, { 196.0, 246.9, 293.7 }, { 174.6, 220.0, 261.6 } };
    Stereo out { silence(), silence() };
    for (size_t i = 0; i < out.first.size(); ++i)
    {
        const double t = (double) i / rate;
        const auto& chord = chords[(int) (t / (4 * beat)) % 4];
        // Over each two-beat span the level falls from 0.16 to about 0.16 × e^-2.5, roughly 0.013.
        const double envelope = 0.16 * std::exp (-2.5 * std::fmod (t, 2 * beat) / (2 * beat));
        double s = 0.0;
        for (const auto f : chord)
            s += std::sin (twoPi * f * t) + 0.25 * std::sin (2 * twoPi * f * t);
        out.first[i] = (float) (envelope * s);
        // The right channel is the left scaled by 0.9, so the stem is not identical on both sides.
        out.second[i] = (float) (envelope * s * 0.9);
    }
    return out;
}

std::vector<float> leadVocal()
{
    const double melody[] { 329.6, 392.0, 440.0, 392.0, 329.6, 293.7, 329.6, 0.0 };
    const std::pair<int, double> vowel[] { { 1, 1.0 }, { 2, 0.6 }, { 3, 0.45 }, { 4, 0.2 }, { 5, 0.25 }, { 6, 0.1 } };
    auto out = silence();
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double t = (double) i / rate;
        // A 0.0 entry is a rest. For example, t = 4.5 s gives index 7, so that beat stays silent
        // and the phase holds until the next note.
        const double note = melody[(int) (t / beat) % 8];
        if (note == 0.0)
            continue;
        phase += twoPi * note * (1.0 + 0.006 * std::sin (twoPi * 5.5 * t)) / rate;
        const double position = std::fmod (t, beat) / beat;
        // Fades in over the first 1/12 of a beat (50 ms) and out over the last 1/8 (75 ms), so
        // notes do not click.
        const double envelope = 0.3 * std::min (1.0, position * 12.0) * std::min (1.0, (1.0 - position) * 8.0);
        double s = 0.0;
        for (const auto& [harmonic, amplitude] : vowel)
            s += amplitude * std::sin (harmonic * phase);
        out[i] = (float) (envelope * s * 0.5);
    }
    return out;
}

// Writes a 24-bit WAV named after the stem. It is mono unless a right channel is passed, and it
// returns the file for the renderer to load.
juce::File writeStem (const juce::File& folder, const char* name, const std::vector<float>& left,
                      const std::vector<float>* right = nullptr)
{
    const int channels = right != nullptr ? 2 : 1;
    juce::AudioBuffer<float> audio (channels, (int) left.size());
    audio.copyFrom (0, 0, left.data(), (int) left.size());
    if (right != nullptr)
        audio.copyFrom (1, 0, right->data(), (int) right->size());

    auto file = folder.getChildFile (juce::String (name) + ".wav");
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), rate, (unsigned) channels, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

// The engineer the session file names: the full fixture with its own
// mastering target and ceiling.
void installEngineer (double targetLufs, double ceilingDb)
{
    // Starts from the shared full-engineer fixture so that only the mastering target and ceiling
    // differ between cases.
    std::ifstream in (juce::File (QUENTA_TEST_FIXTURES).getChildFile ("rulebooks/full_engineer.json").getFullPathName().toStdString());
    auto book = nlohmann::ordered_json::parse (in);
    book["mastering"]["target_lufs"] = targetLufs;
    book["mastering"]["ceiling_db"] = ceilingDb;

    const auto folder = quenta::test::sandboxDataFolder().getChildFile ("rulebooks");
    folder.createDirectory();
    // The session file names "engineer", so the renderer loads exactly this overridden rulebook
    // from the sandbox.
    folder.getChildFile ("engineer.json").replaceWithText (book.dump (2));
    quenta::test::sandboxDataFolder().getChildFile ("session.json").replaceWithText (R"({ "engineer": "engineer" })");
}
} // namespace

TEST (MasterRender, ASessionMeetsTheRulebooksLoudnessAndCeiling)
{
    quenta::test::clearDataFolder();
    // The temporary file's path is used as a directory that holds the stems and the report.
    juce::TemporaryFile stemsFolder;
    const auto folder = stemsFolder.getFile();
    folder.createDirectory();
    const auto keyParts = keys();
    const std::vector<juce::File> stems {
        writeStem (folder, "Kick", kick()),
        writeStem (folder, "Bass", bass()),
        writeStem (folder, "Keys", keyParts.first, &keyParts.second),
        writeStem (folder, "Lead Vocal", leadVocal()),
    };

    struct Case
    {
        double targetLufs, ceilingDb;
    };
    // Each case reinstalls the rulebook and builds a fresh renderer, so the second case does not
    // inherit state from the first.
    for (const auto& c : { Case { -14.0, -1.0 }, Case { -18.0, -2.0 } })
    {
        installEngineer (c.targetLufs, c.ceilingDb);

        SessionRenderer renderer ({});
        ASSERT_TRUE (renderer.load (stems)) << renderer.error();
        juce::AudioBuffer<float> mix;
        ASSERT_TRUE (renderer.render (mix, {})) << renderer.error();

        // The normaliser aims half a unit under the target; its first seconds
        // are the start-up estimate settling.
        const auto measured = measureLoudness (mix, rate, (int) (5.0 * rate));
        ASSERT_TRUE (measured.valid);
        // With a target of -14 the reading must fall within 1.5 of -14.5, the half-unit-low aim
        // described above.
        EXPECT_NEAR (measured.integratedLufs, c.targetLufs - 0.5, 1.5) << "target " << c.targetLufs;
        EXPECT_LE (measured.truePeakDbtp, c.ceilingDb) << "target " << c.targetLufs;
        // The ceiling also holds over the first five seconds, which the loudness reading skips.
        EXPECT_LE (measureLoudness (mix, rate).truePeakDbtp, c.ceilingDb) << "from the first sample";

        // The renderer streams its mix through the meter in pieces of its
        // own size; the reading must not depend on where they break.
        LoudnessMeter pieces (2, rate);
        // Feeds the meter from 5 s on, matching the skip used for the reading above, in piece
        // sizes that wander between 1 and 9001 (1, 4, 13, 40, 121, 364, 1093, 3280, 840, …). The
        // min trims the last piece to what remains.
        for (int start = 5 * (int) rate, n = 1; start < mix.getNumSamples(); start += n, n = n * 3 % 9001 + 1)
            ASSERT_TRUE (pieces.add (mix, start, std::min (n, mix.getNumSamples() - start)));
        const auto streamed = pieces.result();
        // Exact equality: chunked input must produce the very same result as one pass over the
        // same range.
        EXPECT_DOUBLE_EQ (streamed.integratedLufs, measured.integratedLufs);
        EXPECT_DOUBLE_EQ (streamed.truePeakDbtp, measured.truePeakDbtp);

        // The renderer's summary reports what the master did, and what its
        // normaliser read of the program coming in while the session played
        // (the program lies within the largest gain of the target), not of
        // the silence of the delays after it (-70 LUFS and under).
        const auto summary = summariseMaster (*renderer.masterProcessor(), makeUiSnapshot (*renderer.masterProcessor()), measured,
                                              renderer.masterNormaliserLufs());
        EXPECT_TRUE (summary.normaliserOn);
        ASSERT_TRUE (summary.normaliserLufs.has_value());
        // The normaliser reads its input, not the finished mix, so it only has to land within 6
        // units of the target.
        EXPECT_NEAR (*summary.normaliserLufs, c.targetLufs, 6.0);
        EXPECT_TRUE (masterSummaryLine (summary).contains (" LUFS while the session played"));
        EXPECT_FLOAT_EQ (summary.targetLufs, (float) c.targetLufs);
        EXPECT_NEAR (summary.ceilingDbtp, c.ceilingDb, 1.0e-4);
        EXPECT_DOUBLE_EQ (summary.measured.integratedLufs, measured.integratedLufs);
        EXPECT_TRUE (masterSummaryLine (summary).startsWith ("Master: "));

        // And so does the report, after the four tracks.
        const auto reportFile = folder.getChildFile ("report.json");
        juce::String error;
        // The report is given the loudness of the whole mix, including the settling seconds.
        ASSERT_TRUE (writeRenderReport (renderer, measureLoudness (mix, rate), reportFile, error)) << error;
        const auto report = nlohmann::ordered_json::parse (reportFile.loadFileAsString().toStdString());
        // One entry per stem plus the master, and the master comes last at index 4.
        ASSERT_EQ (report.size(), 5u);
        const auto& master = report[4];
        EXPECT_EQ (master["track"], "Master");
        EXPECT_EQ (master["master"]["normaliser"]["targetLufs"].get<double>(), c.targetLufs);
        EXPECT_NEAR (master["master"]["measured"]["integratedLufs"].get<double>(), measureLoudness (mix, rate).integratedLufs, 0.01);
    }
    // Clears the sandbox so the installed rulebook and session file do not reach later tests.
    quenta::test::clearDataFolder();
}
