#include "chain/ParameterIds.h"
#include "rules/BackgroundWork.h"
#include "rules/ReferenceAnalysis.h"
#include "rules/ReferenceResult.h"
#include "support/ProcessorHarness.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <cmath>
#include <limits>

using quenta::test::ProcessorHarness;

namespace
{
constexpr double twoPi = 6.283185307179586;

juce::AudioBuffer<float> sine (int channels, double seconds, double rate, double hz, float amplitude)
{
    const int n = (int) std::llround (seconds * rate);
    return ProcessorHarness::signal (channels, n, [=] (int, int i) { return amplitude * (float) std::sin (twoPi * hz * i / rate); });
}

juce::var parsed (const juce::String& json)
{
    return juce::JSON::parse (json);
}

double member (const juce::var& rulebook, const char* section, const char* key)
{
    return (double) rulebook.getProperty (section, {}).getProperty (key, {});
}

std::size_t backgroundJobs()
{
    return quenta::BackgroundWork::getInstance()->runningCount();
}
} // namespace

TEST (ReferenceAnalysis, LengthDecidesWhetherASongIsAnalysed)
{
    struct Case
    {
        double rate;
        int samples;
        bool analysed;
    };
    const Case cases[] {
        { 48000.0, 91200, false },     // 1.9 s
        { 48000.0, 96000, true },      // exactly 2 s
        { 44100.0, 88199, false },
        { 44100.0, 88200, true },
        { 48000.0, 0, false },
        // An unprepared processor's rate: too short, never a zero hop that loops.
        { 0.0, 96000, false },
        { -48000.0, 96000, false },
        { std::numeric_limits<double>::quiet_NaN(), 96000, false },
        // A rate so low its loudness block is empty: analysed, with no block.
        { 1.0, 4, true },
    };
    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> audio (2, c.samples);
        audio.clear();
        const auto analysis = analyseReferenceAudio (audio, c.rate);
        EXPECT_EQ (analysis.has_value(), c.analysed) << c.rate << " Hz, " << c.samples << " samples";
        if (analysis.has_value())
        {
            EXPECT_EQ (analysis->loudnessLufs, -70.0);
        }
    }
}

TEST (ReferenceAnalysis, StereoSineAtATenthGivesTheExpectedRulebook)
{
    const auto analysis = analyseReferenceAudio (sine (2, 10.0, 48000.0, 1000.0, 0.1f), 48000.0);
    ASSERT_TRUE (analysis.has_value());
    EXPECT_NEAR (analysis->mid, -23.0, 0.1); // a sine's mean square: 0.005
    EXPECT_EQ (analysis->sub, -120.0);
    EXPECT_EQ (analysis->air, -120.0);

    const auto text = buildReferenceRulebook (*analysis, "Reference Match");
    EXPECT_TRUE (text.contains ("\n")) << "the multi-line form";
    const auto book = parsed (text);
    ASSERT_TRUE (book.isObject());

    // The members in their order.
    const juce::StringArray order { "name", "style_name", "engineer", "description", "flat_default", "gain_staging",
                                    "eq_hint", "compression_hint", "macros", "master", "_analysed_from_reference" };
    const auto& properties = book.getDynamicObject()->getProperties();
    ASSERT_EQ (properties.size(), order.size());
    for (int i = 0; i < order.size(); ++i)
        EXPECT_EQ (properties.getName (i).toString(), order[i]);

    for (const char* key : { "name", "style_name", "engineer" })
        EXPECT_EQ (book[key].toString(), "Reference Match");
    EXPECT_EQ (book["description"].toString(), "Matched from reference audio by TAVELO.");
    EXPECT_TRUE ((bool) book["flat_default"]);

    // Loudness: two channels of 0.005 mean square each, -20.691 LUFS.
    EXPECT_EQ (member (book, "gain_staging", "target_lufs"), -20.5);
    EXPECT_EQ (member (book, "master", "target_lufs"), -20.5);
    EXPECT_EQ (member (book, "master", "true_peak_db"), -1.0);

    struct Expected
    {
        const char* section;
        const char* key;
        double value;
    };
    const Expected figures[] {
        { "eq_hint", "hpf_hz", 100.0 },           // no sub at all
        { "eq_hint", "low_shelf_db", -2.0 },      // warmth 0
        { "eq_hint", "presence_db", -3.0 },       // high-mid at the floor, far under the mid
        { "eq_hint", "air_db", -2.5 },            // brightness 0: -2.7 to the nearest half
        { "compression_hint", "ratio", 5.0 },     // crest 3 dB
        { "compression_hint", "attack_ms", 12.0 },
        { "compression_hint", "release_ms", 100.0 },
        { "macros", "warmth", 0.0 },
        { "macros", "brightness", 0.0 },
        { "macros", "punch", 0.0 },
        { "macros", "width", 0.0 },
        { "macros", "depth", 100.0 },             // the tail is as loud as the whole
        { "_analysed_from_reference", "rms_db", -23.0 },
        { "_analysed_from_reference", "crest_db", 3.0 },
        { "_analysed_from_reference", "lufs", -20.7 },
        { "_analysed_from_reference", "width_ratio", 0.0 },
        { "_analysed_from_reference", "reverb_est", 1.0 },
    };
    for (const auto& f : figures)
        EXPECT_EQ (member (book, f.section, f.key), f.value) << f.section << '.' << f.key;
    EXPECT_NEAR (member (book, "_analysed_from_reference", "centroid_hz"), 1000.0, 10.0);

    EXPECT_NEAR (analysis->peakDb, -20.0, 1e-9);
    EXPECT_NEAR (analysis->rmsDb, -23.01, 1e-9);
    EXPECT_NEAR (analysis->crestDb, 3.01, 1e-9);
}

TEST (ReferenceAnalysis, ALongSongIsMeasuredOverItsMiddleNinetySeconds)
{
    // 100 s: five loud seconds at each end around a quiet sine. Were the ends
    // measured, the peak would read 0 dB.
    const double rate = 8000.0;
    auto audio = sine (2, 100.0, rate, 500.0, 0.1f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < (int) (5 * rate); ++i)
        {
            audio.setSample (ch, i, 1.0f);
            audio.setSample (ch, audio.getNumSamples() - 1 - i, -1.0f);
        }

    const auto analysis = analyseReferenceAudio (audio, rate);
    ASSERT_TRUE (analysis.has_value());
    EXPECT_NEAR (analysis->peakDb, -20.0, 0.01);
    EXPECT_NEAR (analysis->rmsDb, -23.01, 0.01);

    // One more sample of the loud start inside the window moves the peak.
    audio.setSample (0, (int) (5 * rate), 1.0f);
    audio.setSample (1, (int) (5 * rate), 1.0f);
    EXPECT_EQ (analyseReferenceAudio (audio, rate)->peakDb, 0.0);
}

TEST (ReferenceAnalysis, MonoAndSilence)
{
    // One channel: no width, and the loudness of channel 0 alone.
    const auto mono = analyseReferenceAudio (sine (1, 4.0, 48000.0, 1000.0, 0.1f), 48000.0);
    ASSERT_TRUE (mono.has_value());
    EXPECT_EQ (mono->widthRatio, 0.0);
    EXPECT_EQ (mono->width, 0.0);
    EXPECT_NEAR (mono->loudnessLufs, 10.0 * std::log10 (0.005) - 0.691, 1e-6);

    // Opposite channels are all side.
    auto wide = sine (2, 4.0, 48000.0, 1000.0, 0.1f);
    wide.applyGain (1, 0, wide.getNumSamples(), -1.0f);
    EXPECT_NEAR (analyseReferenceAudio (wide, 48000.0)->widthRatio, 1.0, 1e-9);

    juce::AudioBuffer<float> quiet (2, 48000 * 3);
    quiet.clear();
    const auto silence = analyseReferenceAudio (quiet, 48000.0);
    ASSERT_TRUE (silence.has_value());
    const auto book = parsed (buildReferenceRulebook (*silence, "Reference Match"));
    EXPECT_EQ (member (book, "_analysed_from_reference", "rms_db"), -120.0);
    EXPECT_EQ (member (book, "_analysed_from_reference", "lufs"), -70.0);
    EXPECT_EQ (member (book, "_analysed_from_reference", "width_ratio"), 0.0);
    EXPECT_EQ (member (book, "gain_staging", "target_lufs"), -70.0);
    EXPECT_EQ (silence->sub, -120.0);
}

TEST (ReferenceAnalysis, HintRules)
{
    struct Case
    {
        const char* what;
        ReferenceAnalysis analysis;
        const char* section;
        const char* key;
        double value;
    };
    const auto with = [] (auto change) { ReferenceAnalysis a; change (a); return a; };
    const Case cases[] {
        { "crest exactly 16", with ([] (auto& a) { a.crestDb = 16.0; }), "compression_hint", "ratio", 3.5 },
        { "crest above 16", with ([] (auto& a) { a.crestDb = 16.01; }), "compression_hint", "ratio", 2.5 },
        { "crest exactly 10", with ([] (auto& a) { a.crestDb = 10.0; }), "compression_hint", "ratio", 5.0 },
        { "warmth 0.7", with ([] (auto& a) { a.warmth = 0.7; }), "eq_hint", "low_shelf_db", 1.0 },
        { "warmth 0.5625", with ([] (auto& a) { a.warmth = 0.5625; }), "eq_hint", "low_shelf_db", 0.5 },
        { "warmth 0.4375", with ([] (auto& a) { a.warmth = 0.4375; }), "eq_hint", "low_shelf_db", -0.5 },
        { "sub -35", with ([] (auto& a) { a.sub = -35.0; }), "eq_hint", "hpf_hz", 80.0 },
        { "sub -28", with ([] (auto& a) { a.sub = -28.0; }), "eq_hint", "hpf_hz", 60.0 },
        { "sub -35.1", with ([] (auto& a) { a.sub = -35.1; }), "eq_hint", "hpf_hz", 100.0 },
        { "presence capped", with ([] (auto& a) { a.mid = -30.0; a.highMid = -10.0; }), "eq_hint", "presence_db", 3.0 },
        { "presence halves", with ([] (auto& a) { a.mid = -20.0; a.highMid = -15.0; }), "eq_hint", "presence_db", 1.5 },
        { "air capped", with ([] (auto& a) { a.brightness = 1.5; }), "eq_hint", "air_db", 4.0 },
        { "air floor", with ([] (auto& a) { a.brightness = -1.0; }), "eq_hint", "air_db", -3.0 },
        { "air near zero", with ([] (auto& a) { a.brightness = 0.43; }), "eq_hint", "air_db", 0.0 },
        { "punchy", with ([] (auto& a) { a.punch = 0.61; }), "compression_hint", "attack_ms", 25.0 },
        { "lufs to a half", with ([] (auto& a) { a.loudnessLufs = -14.25; }), "gain_staging", "target_lufs", -14.5 },
        { "lufs to a tenth", with ([] (auto& a) { a.loudnessLufs = -14.25; }), "_analysed_from_reference", "lufs", -14.3 },
        { "depth percent", with ([] (auto& a) { a.depth = 0.125; }), "macros", "depth", 13.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (member (parsed (buildReferenceRulebook (c.analysis, "Reference Match")), c.section, c.key), c.value) << c.what;

    // A rounded zero carries no sign.
    EXPECT_FALSE (buildReferenceRulebook (with ([] (auto& a) { a.brightness = 0.43; }), "R").contains ("-0.0"));
}

TEST (ReferenceAnalysis, BandLevelIsTheShareOfTheBlocksPowerInDbOfFullScale)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double share, blockPower, db;
    };
    const Case cases[] {
        { 1.0, 1.0, 0.0 },      // all of a full-scale square wave
        { 1.0, 0.5, -3.0103 },  // all of a full-scale sine
        { 0.1, 0.01, -30.0 },
        { 0.5, 0.05, -16.0206 },
        { 1.0e-9, 1.0e-4, -120.0 }, // the floor
        { 0.0, 0.5, -120.0 },
        { 0.5, 0.0, -120.0 },
        { -0.5, 0.5, -120.0 },
        { nan, 0.5, -120.0 },
        { 0.5, nan, -120.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (bandLevelDb (c.share, c.blockPower), c.db, 1e-4) << c.share << " of " << c.blockPower;
}

TEST (ReferenceAnalysis, MacrosAndHintsFollowTheBandLevelsCrestAndWidthOfAStereoMix)
{
    // One sine inside each band at a level picked in dB of full scale (a
    // sine's mean square is its amplitude squared over 2), a side signal the
    // mono mix must cancel, and one click at the start for the peak: the
    // band analysis sees only the last 8192 samples, the peak the whole.
    struct Tone
    {
        double hz, db;
    };
    const Tone tones[] {
        { 40.0, -32.0 },   // sub: below -28, above -35
        { 120.0, -20.0 },  // low
        { 350.0, -28.0 },  // low-mid
        { 1000.0, -20.0 }, // mid
        { 3000.0, -26.0 }, // high-mid
        { 6000.0, -30.0 }, // high
        { 12000.0, -36.0 }, // air
    };
    const double rate = 48000.0;
    const float clickPeak = 0.9f, sideAmplitude = 0.1f;
    auto audio = ProcessorHarness::signal (2, (int) (4 * rate), [&] (int ch, int i) {
        double mid = 0.0;
        for (const auto& t : tones)
            mid += std::sqrt (2.0 * std::pow (10.0, t.db / 10.0)) * std::sin (twoPi * t.hz * i / rate);
        const double side = sideAmplitude * std::sin (twoPi * 6000.0 * i / rate + 0.3);
        return (float) (ch == 0 ? mid + side : mid - side);
    });
    audio.setSample (0, 1000, clickPeak);
    audio.setSample (1, 1000, clickPeak);

    const auto analysis = analyseReferenceAudio (audio, rate);
    ASSERT_TRUE (analysis.has_value());
    const double measured[] { analysis->sub, analysis->low, analysis->lowMid, analysis->mid,
                              analysis->highMid, analysis->high, analysis->air };
    for (size_t i = 0; i < std::size (tones); ++i)
        EXPECT_NEAR (measured[i], tones[i].db, 0.05) << tones[i].hz << " Hz";

    // The mix's power is the tones' (0.02598), the side's is 0.005.
    const double meanSquare = 0.01 + 0.01 + std::pow (10.0, -2.8) + std::pow (10.0, -2.6) + 0.001 + std::pow (10.0, -3.6)
                            + std::pow (10.0, -3.2);
    const double crest = 20.0 * std::log10 (clickPeak) - 10.0 * std::log10 (meanSquare); // 14.94 dB
    EXPECT_NEAR (analysis->crestDb, crest, 0.01);
    EXPECT_NEAR (analysis->widthRatio, std::sqrt (0.005 / (0.005 + meanSquare)), 1e-3); // 0.402

    // warmth: low-mid (-28 + 32) / 20 = 0.2 and low (-20 + 32) / 20 = 0.6;
    // brightness: high (-30 + 38) / 20 / 2 = 0.2 and air (-36 + 42) / 20 / 2 = 0.15.
    EXPECT_NEAR (analysis->warmth, 0.4, 0.005);
    EXPECT_NEAR (analysis->brightness, 0.35, 0.005);
    EXPECT_NEAR (analysis->punch, (crest - 4.0) / 16.0, 0.002); // 0.684
    EXPECT_NEAR (analysis->width, 1.6 * 0.4018, 0.003);

    struct Expected
    {
        const char* section;
        const char* key;
        double value;
    };
    const Expected figures[] {
        { "macros", "warmth", 40.0 },
        { "macros", "brightness", 35.0 },
        { "macros", "punch", 68.0 },
        { "macros", "width", 64.0 },
        { "eq_hint", "hpf_hz", 80.0 },
        { "eq_hint", "low_shelf_db", -0.5 }, // (0.4 - 0.5) x 4 = -0.4
        { "eq_hint", "presence_db", -1.5 },  // (-26 - -20) / 4
        { "eq_hint", "air_db", -0.5 },       // (0.35 - 0.45) x 6 = -0.6
        { "compression_hint", "ratio", 3.5 },
        { "compression_hint", "attack_ms", 25.0 },
    };
    const auto book = parsed (buildReferenceRulebook (*analysis, "Reference Match"));
    for (const auto& f : figures)
        EXPECT_EQ (member (book, f.section, f.key), f.value) << f.section << '.' << f.key;
}

TEST (ReferenceAnalysis, BandLevelsWeighTheBlockAsItsSpectrumDoes)
{
    // A steady 1 kHz tone at -20 dB with a loud 80 Hz hit on the first 256
    // samples of the analysed block, where its window all but closes: the
    // hit adds next to nothing to the spectrum, so it must add nothing to
    // the power the shares are taken of either.
    const double rate = 48000.0;
    const int length = 3 * 48000, hitStart = length - 8192;
    const auto audio = ProcessorHarness::signal (2, length, [&] (int, int i) {
        const double tone = std::sqrt (0.02) * std::sin (twoPi * 1000.0 * i / rate);
        const bool hit = i >= hitStart && i < hitStart + 256;
        return (float) (tone + (hit ? 0.9 * std::sin (twoPi * 80.0 * (i - hitStart) / rate) : 0.0));
    });

    const auto analysis = analyseReferenceAudio (audio, rate);
    ASSERT_TRUE (analysis.has_value());
    EXPECT_NEAR (analysis->mid, -20.0, 0.1);
    EXPECT_LT (analysis->low, -40.0);
}

TEST (ReferenceAnalysis, LoudnessHearsBothChannelsInOverlappingBlocksAndTheTailReadsTheEnding)
{
    // A 1 kHz tone at 8 kHz (eight samples a cycle, so every block and
    // stretch holds whole cycles), the right channel half the left: 3 s loud,
    // a 2 s break, 3.5 s a quarter as loud, 1 s fading to a fiftieth of the
    // start, then 4096 samples (about half a second) of silence.
    struct Stretch
    {
        double seconds;
        float left;
    };
    const Stretch song[] { { 3.0, 0.4f }, { 2.0, 0.0f }, { 3.5, 0.1f }, { 1.0, 0.02f }, { 0.512, 0.0f } };
    const double rate = 8000.0;
    juce::AudioBuffer<float> audio (2, 80096);
    int at = 0;
    for (const auto& s : song)
        for (int i = 0; i < (int) (s.seconds * rate); ++i, ++at)
        {
            const float x = (float) std::sin (twoPi * 1000.0 * i / rate);
            audio.setSample (0, at, s.left * x);
            audio.setSample (1, at, 0.5f * s.left * x);
        }
    ASSERT_EQ (at, audio.getNumSamples());

    const auto analysis = analyseReferenceAudio (audio, rate);
    ASSERT_TRUE (analysis.has_value());

    // Blocks of 0.4 s every 0.1 s: 97 of them, of which the 19 inside the
    // break or the final silence are left out. Per sample the two channels
    // carry 0.1 in the loud part, 0.00625 in the quieter one and 0.00025 in
    // the fade; the 78 blocks that hear sound hold 114 tenths of a second of
    // the first, 140 of the second and 40 of the third, four tenths a block.
    const double meanPower = (114 * 0.1 + 140 * 0.00625 + 40 * 0.00025) / 4.0 / 78.0; // 0.039375
    EXPECT_NEAR (analysis->loudnessLufs, 10.0 * std::log10 (meanPower) - 0.691, 0.005);

    // The mono mix is three quarters of the left: 0.3 at its peak.
    const double monoEnergy = 3.0 * 0.045 + 3.5 * 0.0028125 + 1.0 * 0.0001125;
    EXPECT_NEAR (analysis->peakDb, 20.0 * std::log10 (0.3), 0.01);
    EXPECT_NEAR (analysis->rmsDb, 10.0 * std::log10 (monoEnergy / 10.012), 0.01);

    // The song ends with its fade; the silence after it is no part of its
    // tail. The last tenth of the 9.5 s that sound is all fade: 21.2 dB
    // under them.
    const double tailDb = 10.0 * std::log10 (0.0001125);
    EXPECT_NEAR (analysis->reverbEstimate, (tailDb - 10.0 * std::log10 (monoEnergy / 9.5) + 30.0) / 30.0, 0.002); // 0.293
    EXPECT_NEAR (analysis->depth, analysis->reverbEstimate, 1e-12);

    // Side is a third of mid throughout.
    EXPECT_NEAR (analysis->widthRatio, std::sqrt (0.1), 1e-4);
}

namespace
{
// A few seconds of a song mixed from synthetic stems at 100 BPM: a kick on
// every beat, a bass line, a keys part to the left, a voice with its
// harmonics, hi-hats to the right and a shaker in the 4-8 kHz band, mastered
// to about -12.5 dBFS RMS. Its last tenth is an outro at half the level. It
// ends a quarter of the analysed block after a beat, so the band analysis's
// block (its last 8192 samples) is centred on a kick.
juce::AudioBuffer<float> syntheticSong (double rate)
{
    const double beat = 0.6;
    const int length = (int) (9 * beat * rate) + 4096;
    juce::AudioBuffer<float> song (2, length);
    song.clear();

    juce::Random noise (7);
    auto shakerBand = juce::dsp::IIR::Filter<float> (juce::dsp::IIR::Coefficients<float>::makeBandPass (rate, 6000.0, 0.7));
    double kickPhase = 0.0, bassPhase = 0.0, voicePhase = 0.0;
    float lastNoise = 0.0f;
    const double bassNotes[] { 55.0, 65.4, 73.4, 49.0 };
    const double chords[][3] { { 164.8, 196.0, 246.9 }, { 220.0, 261.6, 329.6 } };
    const double melody[] { 329.6, 392.0, 440.0, 392.0 };
    const std::pair<int, double> voiceHarmonics[] { { 1, 1.0 }, { 2, 0.6 }, { 3, 0.45 }, { 4, 0.3 }, { 5, 0.25 }, { 6, 0.2 },
                                                   { 7, 0.2 },  { 8, 0.2 }, { 9, 0.15 }, { 10, 0.12 }, { 12, 0.08 } };

    const int beatSamples = (int) std::lround (beat * rate);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double sinceBeat = (i % beatSamples) / rate;
        double left = 0.0, right = 0.0;
        const auto centre = [&] (double x) { left += x; right += x; };

        // The kick: a falling sine, on every beat.
        kickPhase = i % beatSamples == 0 ? 0.0 : kickPhase + twoPi * (45.0 + 110.0 * std::exp (-30.0 * sinceBeat)) / rate;
        if (sinceBeat < 0.35)
            centre (0.7 * std::sin (kickPhase) * std::exp (-9.0 * sinceBeat));

        bassPhase += twoPi * bassNotes[(int) (t / (4 * beat)) % 4] / rate;
        centre (0.25 * (1.0 - 0.5 * sinceBeat / beat)
                * (std::sin (bassPhase) + 0.4 * std::sin (2 * bassPhase) + 0.15 * std::sin (3 * bassPhase)));

        double keys = 0.0;
        for (const double hz : chords[(int) (t / (4 * beat)) % 2])
            keys += std::sin (twoPi * hz * t) + 0.3 * std::sin (2 * twoPi * hz * t) + 0.1 * std::sin (3 * twoPi * hz * t);
        left += 0.2 * keys;
        right += 0.06 * keys;

        voicePhase += twoPi * melody[(int) (t / beat) % 4] * (1.0 + 0.006 * std::sin (twoPi * 5.5 * t)) / rate;
        double voice = 0.0;
        for (const auto& [harmonic, amplitude] : voiceHarmonics)
            voice += amplitude * std::sin (harmonic * voicePhase);
        centre (0.3 * voice);

        // Hi-hats: the difference of white noise keeps its top end.
        const float white = noise.nextFloat() * 2.0f - 1.0f;
        const double hat = 0.2 * (white - lastNoise) * std::exp (-40.0 * std::fmod (t, beat / 4));
        lastNoise = white;
        left += 0.2 * hat;
        right += hat;

        const double shaker = 1.4 * shakerBand.processSample (noise.nextFloat() * 2.0f - 1.0f) * std::exp (-12.0 * std::fmod (t, beat / 2));
        left += shaker;
        right += 0.3 * shaker;

        const double outro = i >= length - length / 10 ? 0.5 : 1.0;
        song.setSample (0, i, (float) (0.6 * outro * left));
        song.setSample (1, i, (float) (0.6 * outro * right));
    }
    return song;
}

juce::AudioBuffer<float> filtered (juce::AudioBuffer<float> song, const juce::dsp::IIR::Coefficients<float>::Ptr& coefficients)
{
    for (int ch = 0; ch < song.getNumChannels(); ++ch)
    {
        juce::dsp::IIR::Filter<float> filter (coefficients);
        for (int i = 0; i < song.getNumSamples(); ++i)
            song.setSample (ch, i, filter.processSample (song.getSample (ch, i)));
    }
    return song;
}
} // namespace

TEST (ReferenceAnalysis, OneSongInFourVersionsMovesItsMacrosTheRightWay)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const double rate = 48000.0;
    const auto song = syntheticSong (rate);
    const auto mixed = analyseReferenceAudio (song, rate);
    ASSERT_TRUE (mixed.has_value());

    // As mixed, every macro sits well inside its span.
    const std::pair<const char*, double> macros[] { { "warmth", mixed->warmth }, { "brightness", mixed->brightness },
                                                    { "punch", mixed->punch },   { "width", mixed->width },
                                                    { "depth", mixed->depth } };
    for (const auto& [name, value] : macros)
    {
        EXPECT_GT (value, 0.1) << name;
        EXPECT_LT (value, 0.9) << name;
    }

    // +1 rises, -1 falls (by at least `by`), 0 stays within 0.02.
    struct Version
    {
        const char* what;
        Coefficients::Ptr eq;
        int warmth, brightness;
        double by;
    };
    const Version versions[] {
        { "9 dB more treble", Coefficients::makeHighShelf (rate, 3000.0, 0.7071, juce::Decibels::decibelsToGain (9.0f)), 0, +1, 0.2 },
        { "low-passed at 2.5 kHz", Coefficients::makeLowPass (rate, 2500.0), 0, -1, 0.2 },
        { "6 dB more bass", Coefficients::makeLowShelf (rate, 100.0, 0.7071, juce::Decibels::decibelsToGain (6.0f)), +1, 0, 0.04 },
    };
    const auto expectMove = [] (double from, double to, int direction, double by, const char* what, const char* macro) {
        if (direction == 0)
            EXPECT_NEAR (to, from, 0.02) << what << ": " << macro;
        else
            EXPECT_GT (direction * (to - from), by) << what << ": " << macro << " from " << from << " to " << to;
    };
    for (const auto& v : versions)
    {
        const auto version = analyseReferenceAudio (filtered (song, v.eq), rate);
        ASSERT_TRUE (version.has_value()) << v.what;
        expectMove (mixed->warmth, version->warmth, v.warmth, v.by, v.what, "warmth");
        expectMove (mixed->brightness, version->brightness, v.brightness, v.by, v.what, "brightness");
    }
}

// A song file that ends in silence, or a capture left running after the
// music stopped, reads as the song: its spectrum and its tail are measured
// where it ends. Before, the band analysis read only the silence (warmth and
// brightness 0, centroid 0 Hz, the high-pass at 100 Hz) and the tail read no
// room at all.
TEST (ReferenceAnalysis, ASongReadsAsItselfWithSilenceOrHissAfterIt)
{
    const double rate = 48000.0;
    const auto song = syntheticSong (rate);
    const auto alone = analyseReferenceAudio (song, rate);
    ASSERT_TRUE (alone.has_value());
    ASSERT_GT (alone->centroidHz, 500.0);

    const auto followedBy = [&] (double seconds, float hissDb) {
        juce::AudioBuffer<float> audio (2, song.getNumSamples() + (int) (seconds * rate));
        juce::Random random (3);
        const auto hiss = juce::Decibels::decibelsToGain (hissDb, -200.0f) * std::sqrt (3.0f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, i < song.getNumSamples() ? song.getSample (ch, i) : hiss * (2.0f * random.nextFloat() - 1.0f));
        return audio;
    };

    struct Case
    {
        const char* what;
        double seconds;
        float hissDb;
    };
    const Case cases[] {
        { "4 s of digital silence", 4.0, -200.0f },
        { "a capture left running 20 s over a hiss at -75 dBFS", 20.0, -75.0f },
        { "a single sample of silence", 1.0 / rate, -200.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto after = analyseReferenceAudio (followedBy (c.seconds, c.hissDb), rate);
        ASSERT_TRUE (after.has_value());
        const std::pair<const char*, std::pair<double, double>> measures[] {
            { "sub", { alone->sub, after->sub } },          { "low", { alone->low, after->low } },
            { "low_mid", { alone->lowMid, after->lowMid } }, { "mid", { alone->mid, after->mid } },
            { "high_mid", { alone->highMid, after->highMid } }, { "high", { alone->high, after->high } },
            { "air", { alone->air, after->air } },          { "centroid", { alone->centroidHz, after->centroidHz } },
            { "reverb estimate", { alone->reverbEstimate, after->reverbEstimate } },
        };
        for (const auto& [name, values] : measures)
            EXPECT_DOUBLE_EQ (values.second, values.first) << name;

        const auto book = parsed (buildReferenceRulebook (*after, "Reference Match"));
        const auto aloneBook = parsed (buildReferenceRulebook (*alone, "Reference Match"));
        for (const auto& [section, key] : { std::pair { "macros", "warmth" }, { "macros", "brightness" }, { "macros", "depth" },
                                            { "eq_hint", "hpf_hz" }, { "eq_hint", "presence_db" }, { "eq_hint", "air_db" } })
            EXPECT_EQ (member (book, section, key), member (aloneBook, section, key)) << section << '.' << key;
    }
}

TEST (ReferenceResult, AResultLandsOnlyWhereItBelongs)
{
    auto state = std::make_shared<std::atomic<int>> (ReferenceCapture::idle);
    ReferenceResult result (state);
    const auto older = result.issueTicket();
    const auto newer = result.issueTicket();
    ASSERT_LT (older, newer);

    // The user started a new capture while the analysis ran: it stays hers.
    state->store (ReferenceCapture::recording);
    EXPECT_FALSE (result.finish (newer, juce::String ("{\"a\": 1}")));
    EXPECT_EQ (state->load(), ReferenceCapture::recording);
    EXPECT_TRUE (result.rulebookJson().isEmpty());
    state->store (ReferenceCapture::analysisRequested);
    EXPECT_FALSE (result.finish (newer, juce::String ("{\"a\": 1}")));
    EXPECT_EQ (state->load(), ReferenceCapture::analysisRequested);

    // From idle the newer result lands; the older one, finishing later, does not.
    state->store (ReferenceCapture::idle);
    EXPECT_TRUE (result.finish (newer, juce::String ("newer")));
    EXPECT_EQ (state->load(), ReferenceCapture::done);
    EXPECT_FALSE (result.finish (older, std::nullopt));
    EXPECT_EQ (state->load(), ReferenceCapture::done);
    EXPECT_EQ (result.rulebookJson(), "newer");

    // The window takes it once.
    const auto taken = result.takeFinished();
    ASSERT_TRUE (taken.has_value());
    EXPECT_FALSE (taken->tooShort);
    EXPECT_EQ (taken->rulebookJson, "newer");
    EXPECT_EQ (state->load(), ReferenceCapture::idle);
    EXPECT_FALSE (result.takeFinished().has_value());

    // A newer result replaces one the window has not taken yet; too short empties the text.
    const auto third = result.issueTicket();
    const auto fourth = result.issueTicket();
    EXPECT_TRUE (result.finish (third, juce::String ("third")));
    EXPECT_TRUE (result.finish (fourth, std::nullopt));
    EXPECT_EQ (state->load(), ReferenceCapture::tooShort);
    EXPECT_TRUE (result.rulebookJson().isEmpty());
    const auto short_ = result.takeFinished();
    ASSERT_TRUE (short_.has_value());
    EXPECT_TRUE (short_->tooShort);
}

namespace
{
// Plays `song` through `h` with the capture on, as a user pressing "Match a
// song" before and after it, and ticks until the analysis has finished.
std::optional<ReferenceResult::Finished> matchThrough (ProcessorHarness& h, const juce::AudioBuffer<float>& song)
{
    h.processor.referenceCapture.begin (h.sampleRate, h.blockSize);
    h.run (song);
    h.processor.referenceCapture.referenceCaptureState->store (ReferenceCapture::analysisRequested);
    h.processor.timerCallback();
    EXPECT_NE (h.processor.referenceCapture.referenceCaptureState->load(), ReferenceCapture::analysisRequested)
        << "the tick takes the request";

    std::optional<ReferenceResult::Finished> finished;
    EXPECT_TRUE (quenta::test::waitUntil ([&] { return (finished = h.processor.takeFinishedReference()).has_value(); },
                                          [] { return juce::String ("the analysis has not finished"); }));
    return finished;
}
} // namespace

TEST (ReferenceResult, TheMasterBusCapturesAndAnalysesASong)
{
    for (const bool masterBus : { true, false })
    {
        ProcessorHarness h (48000.0, 512);
        h.setParameter (ParamId::mode, masterBus ? 1.0f : 0.0f);

        const auto finished = matchThrough (h, sine (2, 3.0, 48000.0, 1000.0, 0.1f));
        ASSERT_TRUE (finished.has_value()) << masterBus;
        EXPECT_FALSE (finished->tooShort) << masterBus;
        EXPECT_EQ (parsed (finished->rulebookJson)["name"].toString(), "Reference Match") << masterBus;
        EXPECT_EQ (h.processor.referenceRulebookJson(), finished->rulebookJson);
        EXPECT_EQ (h.processor.referenceCapture.recordedSamples(), 0) << "the recording is forgotten";

        const auto tooShort = matchThrough (h, sine (2, 1.0, 48000.0, 1000.0, 0.1f));
        ASSERT_TRUE (tooShort.has_value());
        EXPECT_TRUE (tooShort->tooShort);
        EXPECT_TRUE (tooShort->rulebookJson.isEmpty());
        EXPECT_TRUE (h.processor.referenceRulebookJson().isEmpty());
    }
}

TEST (ReferenceResult, AProcessorDestroyedWhileItsAnalysisRunsLeavesNothingBehind)
{
    std::weak_ptr<ReferenceResult> result;
    {
        ProcessorHarness h (48000.0, 4096);
        h.processor.referenceCapture.begin (48000.0, 4096);
        h.run (sine (2, 120.0, 48000.0, 440.0, 0.3f), 4096);
        h.processor.referenceCapture.referenceCaptureState->store (ReferenceCapture::analysisRequested);
        h.processor.timerCallback();
        result = h.processor.referenceResult;
    }

    EXPECT_TRUE (quenta::test::waitUntil ([] { return backgroundJobs() == 0; },
                                          [] { return juce::String (backgroundJobs()) + " jobs running"; }));
    EXPECT_TRUE (result.expired()) << "the job let go of its share";
}
