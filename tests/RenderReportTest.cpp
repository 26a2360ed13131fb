// The renderer end to end: a session of one synthetic lead vocal with a harsh
// resonance and rumble, mixed by a small engineer's rulebook. The report must
// show what the strip decided, and the mix must carry less rumble and less
// harshness, relative to the rest of the voice, than the stem did.
#include "RenderReport.h"
#include "SessionRenderer.h"
#include "processor/QuentaAudioProcessor.h"
#include "support/TestEnvironment.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

// A sung note on 180 Hz with its harmonics and a syllable rhythm, a harsh
// resonance at 3 kHz as loud as the note, and rumble at 28 and 35 Hz.
juce::AudioBuffer<float> harshRumblingVoice (double seconds)
{
    const int length = (int) (seconds * rate);
    juce::AudioBuffer<float> voice (1, length);
    const double twoPi = juce::MathConstants<double>::twoPi;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double syllables = 0.55 + 0.45 * std::sin (twoPi * 3.0 * t);
        double sung = 0.0;
        for (int k = 1; k <= 20; ++k)
            sung += 0.2 / k * std::sin (twoPi * 180.0 * k * t + k);
        const double harsh = 0.4 * std::sin (twoPi * 3000.0 * t);
        const double rumble = 0.1 * std::sin (twoPi * 28.0 * t) + 0.05 * std::sin (twoPi * 35.0 * t);
        voice.setSample (0, i, (float) (syllables * (sung + harsh) + rumble));
    }
    return voice;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// Power in three regions of the spectrum of `samples` from `start`, summed
// over Hann-windowed frames: below 40 Hz, 2.8 to 3.2 kHz, and 200 Hz to 2 kHz.
struct Regions
{
    double rumble = 0.0, harsh = 0.0, body = 0.0;
};

Regions measure (const float* samples, int start, int end)
{
    constexpr int order = 15;
    constexpr int size = 1 << order;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window (size, juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<float> frame (2 * size);
    Regions regions;
    for (int at = start; at + size <= end; at += size / 2)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        std::copy (samples + at, samples + at + size, frame.begin());
        window.multiplyWithWindowingTable (frame.data(), size);
        fft.performFrequencyOnlyForwardTransform (frame.data());
        for (int bin = 1; bin < size / 2; ++bin)
        {
            const double hz = bin * rate / size;
            const double power = (double) frame[(size_t) bin] * frame[(size_t) bin];
            if (hz > 10.0 && hz < 40.0)
                regions.rumble += power;
            else if (hz >= 2800.0 && hz <= 3200.0)
                regions.harsh += power;
            else if (hz >= 200.0 && hz <= 2000.0)
                regions.body += power;
        }
    }
    return regions;
}

double db (double ratio)
{
    return 10.0 * std::log10 (ratio);
}
} // namespace

TEST (RenderReport, ALeadVocalIsHighPassedAndDeHarshedAndTheReportShowsIt)
{
    quenta::test::clearDataFolder();
    const auto home = quenta::test::sandboxDataFolder();
    ASSERT_TRUE (home.getChildFile ("rulebooks").createDirectory());
    ASSERT_TRUE (juce::File (QUENTA_TEST_FIXTURES).getChildFile ("rulebooks/small_engineer.json")
                     .copyFileTo (home.getChildFile ("rulebooks/small_engineer.json")));
    ASSERT_TRUE (home.getChildFile ("session.json").replaceWithText (R"({ "engineer": "small_engineer" })"));

    const auto stems = juce::File::createTempFile ("stems");
    ASSERT_TRUE (stems.createDirectory());
    const auto stem = stems.getChildFile ("Lead Vox.wav");
    const auto input = harshRumblingVoice (10.0);
    ASSERT_TRUE (writeWav (stem, input));

    juce::AudioBuffer<float> mix;
    {
        SessionRenderer::Options options;
        options.sampleRate = rate;
        SessionRenderer renderer (options);
        ASSERT_TRUE (renderer.load ({ stem })) << renderer.error();
        ASSERT_TRUE (renderer.render (mix, {})) << renderer.error();

        const auto reportFile = stems.getChildFile ("report.json");
        juce::String error;
        ASSERT_TRUE (writeRenderReport (renderer, measureLoudness (mix, rate), reportFile, error)) << error;
        const auto report = nlohmann::ordered_json::parse (reportFile.loadFileAsString().toStdString());
        ASSERT_TRUE (report.is_array());
        ASSERT_EQ (report.size(), 2u); // the track, then the master
        const auto& track = report[0];
        SCOPED_TRACE (track.dump (2));

        EXPECT_EQ (track["track"], "Lead Vox");
        EXPECT_EQ (track["instrument"], "auto: lead vocals");
        EXPECT_EQ (track["role"], "Lead");

        // The rulebook's high-pass and a cut near the resonance.
        bool highPass = false, harshCut = false;
        for (const auto& band : track["eq"])
        {
            highPass = highPass || band["kind"] == "hpf";
            harshCut = harshCut || (band["kind"] == "cut" && band["gainDb"].get<double>() < -1.0
                                    && std::abs (band["freqHz"].get<double>() - 3000.0) <= 500.0);
        }
        EXPECT_TRUE (highPass);
        EXPECT_TRUE (harshCut);

        // The voice is compressed with its profile and de-essed.
        EXPECT_TRUE (track["compressor"]["active"].get<bool>());
        EXPECT_EQ (track["compressor"]["ratio"], 3.0);
        EXPECT_TRUE (track["deEsser"]["active"].get<bool>());
        EXPECT_EQ (track["deEsser"]["frequencyHz"], 6500.0);
    }
    stems.deleteRecursively();

    // Once the decisions have settled (the last four seconds), the mix holds
    // far less rumble and less harshness next to the voice's body than the stem.
    const int from = (int) (6.0 * rate), to = input.getNumSamples();
    const auto before = measure (input.getReadPointer (0), from, to);
    const auto after = measure (mix.getReadPointer (0), from, to);
    const double rumbleChange = db (after.rumble / after.body) - db (before.rumble / before.body);
    const double harshChange = db (after.harsh / after.body) - db (before.harsh / before.body);
    EXPECT_LT (rumbleChange, -12.0);
    EXPECT_LT (harshChange, -2.0);

    quenta::test::clearDataFolder();
}
