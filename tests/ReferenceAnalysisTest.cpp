#include "chain/ParameterIds.h"
#include "rules/BackgroundWork.h"
#include "rules/ReferenceAnalysis.h"
#include "rules/ReferenceResult.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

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
    EXPECT_NEAR (analysis->mid, 0.0, 0.1);
    EXPECT_EQ (analysis->sub, -60.0);
    EXPECT_EQ (analysis->air, -60.0);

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
        { "eq_hint", "presence_db", -3.0 },       // high-mid 60 dB under the mid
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
    EXPECT_EQ (silence->sub, -60.0);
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

TEST (ReferenceAnalysis, BandShareToLevel)
{
    const std::pair<double, double> cases[] {
        { 1.0, 0.0 }, { 0.1, -10.0 }, { 0.001, -30.0 }, { 1.0e-6, -60.0 }, { 1.0e-7, -60.0 }, { 0.0, -60.0 },
        { -0.5, -60.0 }, { std::numeric_limits<double>::quiet_NaN(), -60.0 },
    };
    for (const auto& [share, db] : cases)
        EXPECT_NEAR (bandShareToLevelDb (share), db, 1e-9) << share;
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

    for (int waited = 0; waited < 10000; waited += 5)
    {
        if (auto finished = h.processor.takeFinishedReference())
            return finished;
        juce::Thread::sleep (5);
    }
    return std::nullopt;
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

    for (int waited = 0; waited < 10000 && backgroundJobs() > 0; waited += 5)
        juce::Thread::sleep (5);
    EXPECT_EQ (backgroundJobs(), 0u);
    EXPECT_TRUE (result.expired()) << "the job let go of its share";
}
