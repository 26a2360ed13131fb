/*
 * Drives the processor block by block through ProcessorHarness and checks the audio frame around
 * the processing chain. It covers reported latency against the measured impulse delay, switching
 * between bypass and processing, the mute ramp and early return, mono input, non-finite samples
 * and input level seeding. It also checks the kick level published to the process-wide QuentaHub,
 * SongMap settling, reference capture, and feeding the listening rings. Many tests set
 * readouts().instrumentUnknown so the processor passes audio unchanged and output levels equal the
 * input's. Tests that write the hub's kick level put it back to zero.
 */
#include "chain/ParameterIds.h"
#include "support/ProcessorHarness.h"
#include "support/StageTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using quenta::test::peakIndex;
using quenta::test::ProcessorHarness;

namespace
{
// One processor state to check. normaliser and glue default to off, so short initialisers leave
// them off.
struct LatencyCase
{
    const char* name;
    bool engage, instrumentUnknown, masterBus;
    bool normaliser = false, glue = false;
};
} // namespace

TEST (AudioFrame, ImpulseDelayEqualsReportedLatencyInEveryState)
{
    const LatencyCase cases[] {
        { "engaged strip", true, false, false },
        { "engage off", false, false, false },
        { "instrument unknown", true, true, false },
        { "engaged master bus", true, false, true },
        { "master bus off", false, false, true },
        { "master bus normalising", true, false, true, true },
        { "master bus with group glue", true, false, true, true, true },
        { "master bus off, normaliser on", false, false, true, true },
        { "unknown master bus, normaliser on", true, true, true, true },
        { "strip with the master's normaliser on", true, false, false, true },
    };

    // Latency is derived from the sample rate, so each state is checked at three rates.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto& c : cases)
        {
            ProcessorHarness h (rate, 256);
            h.setParameter (ParamId::engage, c.engage ? 1.0f : 0.0f);
            h.setParameter (ParamId::mode, c.masterBus ? 1.0f : 0.0f);
            h.setParameter (ParamId::advGlue, c.glue ? 1.0f : 0.0f);
            h.processor.readouts().instrumentUnknown = c.instrumentUnknown;
            h.processor.render().masterBus.normaliser.settings.update ([&] (auto& s) { s.enabled = c.normaliser; });
            // Called after every state change so getLatencySamples reflects the new state before
            // audio runs.
            h.processor.reportLatency();

            const int impulseAt = 1000;
            auto input = ProcessorHarness::signal (2, 4096, [&] (int, int i) { return i == impulseAt ? 0.25f : 0.0f; });
            const auto output = h.run (input);

            const int latency = h.processor.getLatencySamples();
            // The strip's look-ahead is max(16, floor(1.5 ms)), and master-bus mode adds max(8,
            // floor(3 ms)). At 48 kHz that is 72 + 144 = 216 samples, and at 44.1 kHz it is 66 +
            // 132 = 198. Engage, unknown instrument, normaliser and glue leave it unchanged.
            const int expected = std::max (16, (int) std::floor (rate * 0.0015))
                               + (c.masterBus ? std::max (8, (int) std::floor (rate * 0.003)) : 0);
            EXPECT_EQ (latency, expected) << c.name;
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (peakIndex (output, ch) - impulseAt, latency) << c.name << " at " << rate << " Hz, channel " << ch;
        }
    }
}

TEST (AudioFrame, SwitchingEngagementKeepsTheDelayLine)
{
    // The bypass path runs through the limiter's own look-ahead, so a switch
    // neither repeats nor drops audio: a ramp stays a ramp.
    ProcessorHarness h (48000.0, 64);
    h.processor.readouts().instrumentUnknown = true;
    auto ramp = ProcessorHarness::signal (2, 64, [] (int, int i) { return 0.001f * (float) i; });
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    std::vector<float> out;
    for (int b = 0; b < 6; ++b)
    {
        // The first three blocks run as bypass, the last three engaged.
        h.processor.readouts().instrumentUnknown = b < 3;
        block.makeCopyOf (ramp);
        // Channel 0 is rewritten as one ramp continuing across blocks, b * 64 + i. Channel 1 keeps
        // the first block's ramp.
        for (int i = 0; i < 64; ++i)
            block.setSample (0, i, 0.001f * (float) (b * 64 + i));
        h.processor.processBlock (block, midi);
        for (int i = 0; i < 64; ++i)
            out.push_back (block.getSample (0, i));
    }
    const int latency = h.processor.getLatencySamples();
    // Up to the switch the output is the input delayed exactly.
    for (int i = latency; i < 3 * 64; ++i)
        ASSERT_FLOAT_EQ (out[(size_t) i], 0.001f * (float) (i - latency)) << i;
}

TEST (AudioFrame, UnknownInstrumentPassesAtUnityDelayedByTheLatency)
{
    ProcessorHarness h;
    h.processor.readouts().instrumentUnknown = true;
    juce::Random random (7);
    // Seed 7 makes the noise repeatable. Values lie in ±0.9.
    auto input = ProcessorHarness::signal (2, 8192, [&] (int, int) { return random.nextFloat() * 1.8f - 0.9f; });
    const auto output = h.run (input, 300);
    const int latency = h.processor.getLatencySamples();
    for (int ch = 0; ch < 2; ++ch)
        for (int i = latency; i < 8192; ++i)
            ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i - latency)) << ch << ":" << i;
}

TEST (AudioFrame, MuteRampsDownAndThenSkipsEverything)
{
    ProcessorHarness h (48000.0, 512);
    h.processor.readouts().instrumentUnknown = true; // pass-through, so levels are the input's
    auto loud = ProcessorHarness::signal (2, 512, [] (int, int i) { return 0.5f * std::sin (0.05f * (float) i); });
    h.run (loud);
    const float levelBefore = h.processor.render().inputAnalysis.inputRmsDb.load();

    h.setParameter (ParamId::mute, 1.0f);
    h.run (loud);
    // The mute gain falls by a factor of (1 − 0.0022) per sample, so after 512 samples it is about
    // 0.324.
    EXPECT_NEAR (h.processor.render().muteGain, std::pow (1.0f - 0.0022f, 512.0f), 1e-4f);

    // After about 3900 samples the gain is below 0.0002 and the call returns early:
    // the input meters no longer move, whatever the input does.
    auto silence = ProcessorHarness::signal (2, 8 * 512, [] (int, int) { return 0.0f; });
    h.run (silence);
    EXPECT_LT (h.processor.render().muteGain, 0.0002f);
    const float levelMuted = h.processor.render().inputAnalysis.inputRmsDb.load();
    // The meter may fall while the ramp still runs over the silence, hence the wide tolerance.
    EXPECT_NEAR (levelMuted, levelBefore, 20.0f);
    auto veryLoud = ProcessorHarness::signal (2, 2048, [] (int, int) { return 0.9f; });
    const auto mutedOut = h.run (veryLoud);
    // Exact equality shows the input meter is no longer updated at all once muted.
    EXPECT_EQ (h.processor.render().inputAnalysis.inputRmsDb.load(), levelMuted);
    EXPECT_LT (mutedOut.getMagnitude (0, 2048), 0.001f);

    h.setParameter (ParamId::mute, 0.0f);
    const auto back = h.run (veryLoud);
    // Within the first 1536 samples after unmuting, the gain is back near full on the 0.9 input.
    EXPECT_GT (back.getMagnitude (0, 1536, 512), 0.85f);
}

TEST (AudioFrame, MonoInputIsDuplicatedToBothOutputs)
{
    // The third argument gives the processor a single input channel.
    ProcessorHarness h (48000.0, 512, 1);
    ASSERT_EQ (h.processor.getTotalNumInputChannels(), 1);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < 4; ++b)
    {
        for (int i = 0; i < 512; ++i)
        {
            block.setSample (0, i, 0.3f * std::sin (0.01f * (float) (b * 512 + i)));
            // Channel 1 is zeroed before each block, so anything on it afterwards was copied from
            // channel 0.
            block.setSample (1, i, 0.0f);
        }
        h.processor.processBlock (block, midi);
    }
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (block.getSample (0, i), block.getSample (1, i));
    EXPECT_GT (block.getMagnitude (1, 0, 512), 0.1f);
}

TEST (AudioFrame, NonFiniteInputNeverReachesTheOutputOrPoisonsTheChain)
{
    ProcessorHarness h;
    auto input = ProcessorHarness::signal (2, 4096, [] (int ch, int i) {
        // NaN lands at sample 100 on channel 0 and sample 101 on channel 1. Both channels get +inf
        // at 700 and −inf at 701.
        if (i == 100 + ch)
            return std::numeric_limits<float>::quiet_NaN();
        if (i == 700)
            return std::numeric_limits<float>::infinity();
        if (i == 701)
            return -std::numeric_limits<float>::infinity();
        return 0.3f * std::sin (0.02f * (float) i);
    });
    const auto output = h.run (input);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (output.getSample (ch, i))) << ch << ":" << i;

    // The chain still passes the tone afterwards.
    EXPECT_GT (output.getMagnitude (0, 3000, 1000), 0.1f);
    EXPECT_TRUE (std::isfinite (h.processor.render().inputAnalysis.inputRmsDb.load()));
    // The tone's RMS is about −13.5 dB, so a finite reading above −30 dB shows the meter also
    // survived the bad samples.
    EXPECT_GT (h.processor.render().inputAnalysis.inputRmsDb.load(), -30.0f);
}

TEST (AudioFrame, KickTrackPublishesItsPeakIntoTheHub)
{
    ProcessorHarness h;
    h.processor.readouts().instrumentUnknown = true; // publishes the output as it is
    h.processor.render().channelStrip.isKickSource = true;
    auto hit = ProcessorHarness::signal (2, 1024, [] (int, int i) { return 0.5f * std::sin (0.03f * (float) i); });
    h.run (hit);
    // With pass-through, the published level is the output's peak, 0.5.
    EXPECT_NEAR (QuentaHub::instance().kickLevel().load(), 0.5f, 0.02f);

    // A track that is not the kick leaves the value alone, while it plays and when it leaves.
    QuentaHub::instance().kickLevel() = 0.123f;
    {
        ProcessorHarness other;
        other.run (hit);
    }
    EXPECT_EQ (QuentaHub::instance().kickLevel().load(), 0.123f);
    // The hub is process-wide, so the level is cleared for later tests.
    QuentaHub::instance().kickLevel() = 0.0f;
}

TEST (AudioFrame, TheKickLevelFallsToZeroWhenTheKickStopsPublishing)
{
    using Harness = std::unique_ptr<ProcessorHarness>;
    const auto hit = ProcessorHarness::signal (2, 1024, [] (int, int i) { return 0.5f * std::sin (0.03f * (float) i); });

    struct Case
    {
        const char* what;
        // Each case stops the kick from publishing in its own way. The unique_ptr lets the last
        // case destroy the processor outright.
        std::function<void (Harness&)> stop;
    };
    const Case cases[] {
        { "muted", [&] (Harness& h) { h->setParameter (ParamId::mute, 1.0f); h->run (ProcessorHarness::signal (2, 8192, [] (int, int) { return 0.5f; })); } },
        { "no longer the kick", [&] (Harness& h) { h->processor.render().channelStrip.isKickSource = false; h->run (hit); } },
        { "switched to the master bus", [&] (Harness& h) { h->setParameter (ParamId::mode, 1.0f); h->run (hit); } },
        { "removed from the session", [] (Harness& h) { h.reset(); } },
    };

    for (const auto& c : cases)
    {
        auto h = std::make_unique<ProcessorHarness>();
        h->processor.readouts().instrumentUnknown = true;
        h->processor.render().channelStrip.isKickSource = true;
        h->run (hit);
        // Guards the precondition that the hit was published before it is stopped.
        ASSERT_GT (QuentaHub::instance().kickLevel().load(), 0.4f) << c.what;

        c.stop (h);
        EXPECT_EQ (QuentaHub::instance().kickLevel().load(), 0.0f) << c.what << ": the bass tracks would stay ducked";
    }
}

TEST (AudioFrame, TheKickLevelDecaysOver80Milliseconds)
{
    // The bass tracks duck under the kick's level: after a hit it falls to
    // 1/e of its peak over 80 ms, so the lows come back between hits.
    constexpr int block = 64;
    ProcessorHarness h (48000.0, block);
    h.processor.readouts().instrumentUnknown = true; // publishes the output as it is
    h.processor.render().channelStrip.isKickSource = true;

    // Eight blocks of 0.5 DC give a steady peak before the silence.
    h.run (ProcessorHarness::signal (2, 8 * block, [] (int, int) { return 0.5f; }));
    std::vector<float> levels;
    for (int b = 0; b < 200; ++b)
    {
        h.run (ProcessorHarness::signal (2, block, [] (int, int) { return 0.0f; }));
        levels.push_back (QuentaHub::instance().kickLevel().load());
    }

    // From the last block whose output still carried the hit.
    const auto lastHit = std::find_if (levels.begin(), levels.end(), [] (float l) { return l < 0.5f; }) - 1;
    // Looks for the first block below 1/e of the 0.5 peak.
    const auto fallen = std::find_if (lastHit, levels.end(), [] (float l) { return l < 0.5f * std::exp (-1.0f); });
    // Each block is 64 / 48000 ≈ 1.33 ms, so 80 ms is 60 blocks. The 4 ms tolerance allows three
    // blocks either way.
    EXPECT_NEAR ((fallen - lastHit) * block / 48000.0, 0.08, 0.004);
}

TEST (AudioFrame, FirstAudibleInputSeedsTheInputLevel)
{
    // A tenth of a second of a tone reads its level, not the 6 % of it a
    // level fading in from silence over 1.5 s would have reached.
    ProcessorHarness h;
    auto tone = ProcessorHarness::signal (2, 4800, [] (int, int i) { return 0.5f * std::sin (0.1f * (float) i); });
    h.run (ProcessorHarness::signal (2, 2048, [] (int, int) { return 0.0f; }));
    // Silence leaves the meter at its −120 dB floor.
    EXPECT_EQ (h.processor.render().inputAnalysis.inputRmsDb.load(), -120.0f);
    h.run (tone);
    // A sine's RMS is its amplitude over √2, so 0.5 reads about −9.03 dB RMS and −6.02 dB peak.
    EXPECT_NEAR (h.processor.render().inputAnalysis.inputRmsDb.load(), 20.0f * std::log10 (0.5f / std::sqrt (2.0f)), 0.3f);
    EXPECT_NEAR (h.processor.render().inputAnalysis.inputPeakDb.load(), 20.0f * std::log10 (0.5f), 0.1f);
}

TEST (AudioFrame, SongMapSettlesSurvivesPrepareAndClearsOnReset)
{
    ProcessorHarness h (48000.0, 480);
    // Gives the processor a play-head position so SongMap can count seconds.
    h.playHead.hasPosition = true;
    auto tone = ProcessorHarness::signal (2, 48000, [] (int, int i) { return 0.2f * std::sin (0.05f * (float) i); });

    // Eight seconds of new song time: not yet settled.
    for (int s = 0; s < 8; ++s)
        h.run (tone);
    EXPECT_FALSE (h.processor.render().songMap.mapSettled.load());
    EXPECT_EQ (h.processor.render().songMap.mapCoveredSeconds.load(), 8.0f);

    // Looping over seconds already heard: settles once more than 8 s (384000
    // samples) bring nothing new. The last new second began 47520 samples
    // before the end of the first pass.
    for (int s = 0; s < 7; ++s)
    {
        // Each pass restarts at 2 s, so the second it plays has already been heard.
        h.playHead.moveTo (2.0);
        h.run (tone);
    }
    EXPECT_EQ (h.processor.render().songMap.samplesSinceNewSecond, 47520 + 7 * 48000);
    EXPECT_FALSE (h.processor.render().songMap.mapSettled.load());
    h.playHead.moveTo (3.0);
    // 47520 + 7 * 48000 = 383520 samples. Adding these 960 samples makes 384480, past the 384000
    // limit.
    h.run (ProcessorHarness::signal (2, 960, [] (int, int i) { return 0.2f * std::sin (0.05f * (float) i); }));
    EXPECT_TRUE (h.processor.render().songMap.mapSettled.load());
    EXPECT_GT (h.processor.render().songMap.mapLoudDb.load(), -20.0f);

    // Preparing again at a new rate must not discard a settled map.
    h.processor.prepareToPlay (44100.0, 256);
    EXPECT_TRUE (h.processor.render().songMap.mapSettled.load());

    // The flag is consumed on the audio thread, which clears it and acknowledges through
    // analysisResetTaken.
    h.processor.engine().resetAnalysisRequest = true;
    h.run (tone, 256);
    EXPECT_FALSE (h.processor.render().songMap.mapSettled.load());
    EXPECT_FALSE (h.processor.engine().resetAnalysisRequest.load());
    EXPECT_TRUE (h.processor.render().analysisResetTaken.load());
}

TEST (AudioFrame, PlayHeadTimesOutsideTheSongAreNotSeconds)
{
    struct Case
    {
        double time;
        bool counts;
    };
    // Only times in [0, 1800) count as song seconds. NaN and both infinities are rejected like any
    // other out-of-range time.
    const Case cases[] { { -2.5, false }, { -0.0001, false }, { 0.0, true }, { 1799.9, true }, { 1800.0, false },
                         { 1.0e12, false }, { std::numeric_limits<double>::quiet_NaN(), false },
                         { std::numeric_limits<double>::infinity(), false }, { -std::numeric_limits<double>::infinity(), false } };
    for (const auto& c : cases)
    {
        SongMap map;
        map.followPlayHead (true, c.time, true, 512, 48000.0);
        EXPECT_EQ (map.coveredSeconds, c.counts ? 1 : 0) << c.time;
        // A block that does not count adds its 512 samples to the time since anything new was
        // heard.
        EXPECT_EQ (map.samplesSinceNewSecond, c.counts ? 0 : 512) << c.time;
    }

    SongMap stopped;
    // With the transport stopped, even a valid time adds no covered second.
    stopped.followPlayHead (true, 5.0, false, 512, 48000.0);
    EXPECT_EQ (stopped.coveredSeconds, 0);
}

TEST (AudioFrame, ASongMapSettlesOnlyAfterEightSecondsOfTheSong)
{
    // A short loop played over and over is not the song: the map waits for
    // more than seven distinct seconds and then more than eight with nothing new.
    struct Case
    {
        int distinctSeconds;
        double playedSeconds;
        bool settled;
    };
    // With eight distinct seconds, the last new one starts at 7.0 s, so 15.05 s of play leaves
    // 8.05 s with nothing new, just past the limit.
    const Case cases[] { { 7, 60.0, false }, { 8, 15.05, true } };

    constexpr double rate = 48000.0;
    constexpr int block = 480;
    for (const auto& c : cases)
    {
        SongMap map;
        for (int b = 0; b * block < c.playedSeconds * rate; ++b)
            map.followPlayHead (true, std::fmod (b * block / rate, (double) c.distinctSeconds), true, block, rate);
        EXPECT_EQ (map.mapSettled.load(), c.settled) << c.distinctSeconds << " s looped for " << c.playedSeconds << " s";
    }
}

TEST (AudioFrame, ReferenceCaptureRecordsTheOutputUpToTwoMinutes)
{
    // Blocks of 4000 samples at 8 kHz, so each run adds half a second.
    ProcessorHarness h (8000.0, 4000);
    h.processor.referenceCapture.begin (8000.0, 4000);
    auto tone = ProcessorHarness::signal (2, 4000, [] (int, int i) { return 0.1f * std::sin (0.05f * (float) i); });

    juce::AudioBuffer<float> last;
    for (int b = 0; b < 241; ++b) // 120.5 s
        last = h.run (tone);

    auto& capture = h.processor.referenceCapture;
    // The capture stops at exactly 120 s, 960000 samples, even though 120.5 s were played.
    EXPECT_EQ (capture.recordedSamples(), 8000 * 120);
    EXPECT_NEAR (capture.capturedSeconds.load(), 120.0, 1e-9);

    const auto recorded = capture.take();
    ASSERT_EQ (recorded.getNumSamples(), 8000 * 120);
    ASSERT_EQ (recorded.getNumChannels(), 2);
    // Audio from the 100 s mark is present, so the capture holds the whole run and not just its
    // start.
    EXPECT_GT (recorded.getMagnitude (0, 8000 * 100, 8000), 0.05f);
}

TEST (AudioFrame, ReferenceCaptureSkipsABlockRatherThanWaitForTheLock)
{
    ReferenceCapture capture;
    capture.begin (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    {
        // While the lock is held, append drops the block instead of waiting, so nothing is
        // recorded.
        const std::lock_guard<std::mutex> held (capture.captureLock);
        capture.append (block, 512, 48000.0);
    }
    EXPECT_EQ (capture.recordedSamples(), 0);
    capture.append (block, 512, 48000.0);
    EXPECT_EQ (capture.recordedSamples(), 512);
}

TEST (AudioFrame, ListeningRingsAreFedOnlyWhileRenderingLive)
{
    for (bool offline : { false, true })
    {
        ProcessorHarness h (48000.0, 512);
        h.processor.setNonRealtime (offline);
        h.processor.engine().clapEngine->ring().allocate (48000);
        h.processor.engine().whisperEngine->ring().allocate (48000);
        // Only the clap ring is asked to be fed. The whisper ring stays empty as the control.
        h.processor.engine().feedClap = true;
        auto tone = ProcessorHarness::signal (2, 2048, [] (int, int i) { return 0.25f * std::sin (0.01f * (float) i); });
        h.run (tone);

        // An offline render writes nothing to the ring. A live one writes every input sample.
        EXPECT_EQ (h.processor.engine().clapEngine->ring().samplesWritten(), offline ? 0u : 2048u);
        EXPECT_EQ (h.processor.engine().whisperEngine->ring().samplesWritten(), 0u) << "not asked to feed";
        if (! offline)
        {
            // The ring holds the mono mix of the input, newest last.
            std::vector<float> latest (16);
            h.processor.engine().clapEngine->ring().copyLatest (latest.data(), 16);
            // Both channels carry the same tone, so their mono mix equals channel 0.
            EXPECT_FLOAT_EQ (latest.back(), tone.getSample (0, 2047));
        }
    }
}

TEST (AudioFrame, EngagingFadesTheProcessedSignalIn)
{
    ProcessorHarness h (48000.0, 480);
    h.processor.readouts().instrumentUnknown = true;
    auto dc = ProcessorHarness::signal (2, 4800, [] (int, int) { return 0.2f; });
    h.run (dc);

    h.processor.readouts().instrumentUnknown = false;
    const auto out = h.run (dc);
    // 40 ms at 48 kHz: 1920 samples of linear fade-in after the switch.
    const int latency = h.processor.getLatencySamples();
    // The samples taken at 100, 960 and 3000 after the latency fall early in the fade, in its
    // middle, and after it ends, so their levels must rise in that order.
    const float early = std::abs (out.getSample (0, latency + 100));
    const float middle = std::abs (out.getSample (0, latency + 960));
    const float late = std::abs (out.getSample (0, latency + 3000));
    EXPECT_LT (early, middle);
    EXPECT_LT (middle, late);
    EXPECT_GT (late, 0.05f);
}
