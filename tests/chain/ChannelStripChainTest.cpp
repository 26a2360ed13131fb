// The channel strip's own logic, on a strip built without a processor: its
// gains, the switches and slots that gate its stages, the stereo decisions,
// polarity, gate, fades, lo-fi and the order its stages run in.
#include "chain/ParameterIds.h"
#include "support/RackFakes.h"
#include "support/StripRig.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quenta::test;

namespace
{
// Sample rate for the test sines and the EQ shelf designs. The frequency and sample-count comments
// below assume these 48000 samples per second.
constexpr double rate = 48000.0;

// Stereo noise filled by fillNoise with a fixed seed. Calls with the same length, amplitude and
// seed give identical buffers, so separate renders can be compared sample for sample.
juce::AudioBuffer<float> noise (int length, float amplitude, juce::int64 seed = 3)
{
    juce::AudioBuffer<float> buffer (2, length);
    fillNoise (buffer, amplitude, seed);
    return buffer;
}

// Both channels carry the same sine, so the strip hears a fully correlated, mono-like signal.
juce::AudioBuffer<float> sine (int length, double hz, float amplitude)
{
    juce::AudioBuffer<float> buffer (2, length);
    fillSine (buffer, 0, hz, rate, amplitude);
    fillSine (buffer, 1, hz, rate, amplitude);
    return buffer;
}

// Two channels with a chosen correlation: a shared part and one of each's own.
juce::AudioBuffer<float> correlated (int length, float correlation, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (2, length);
    // The square roots keep each channel's total variance at one part, whatever the correlation.
    // The shared part's share of it is then the correlation.
    const auto shared = std::sqrt (std::abs (correlation)), own = std::sqrt (1.0f - std::abs (correlation));
    for (int i = 0; i < length; ++i)
    {
        const auto common = random.nextFloat() - 0.5f;
        buffer.setSample (0, i, 0.3f * (shared * common + own * (random.nextFloat() - 0.5f)));
        // A negative correlation flips only channel 1's shared part. Its own noise is unaffected,
        // so the magnitude of the correlation stays the same.
        buffer.setSample (1, i, 0.3f * ((correlation < 0.0f ? -shared : shared) * common + own * (random.nextFloat() - 0.5f)));
    }
    return buffer;
}

// Plays `input` through the strip and returns how the level of channel 0
// over the given stretch changed.
float levelChange (StripRig& rig, juce::AudioBuffer<float> input, const StripBlockContext& context, int from, int count)
{
    juce::AudioBuffer<float> original;
    original.makeCopyOf (input);
    rig.run (input, context);
    return rms (input, 0, from, count) / rms (original, 0, from, count);
}

// Exact comparison of both channels over a's length. This only makes sense because the strip and
// the seeded noise are deterministic, so equal settings give bit-identical output.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return false;
    return true;
}

} // namespace

// The trim follows fileGainDb only while engaged. Disengaged, the input gain stays at unity
// whatever the trim says.
TEST (ChannelStrip, InputGainFollowsTheTrimWhileEngaged)
{
    struct Case
    {
        bool engaged;
        float fileGainDb, gain;
    };
    // 6.0206 dB is 20·log10(2), so gains of 2 and 0.5. -100 and -150 dB are expected within 1e-5
    // of silence. The disengaged row asks 12 dB and must still read 1.
    const Case cases[] { { true, 6.0206f, 2.0f }, { true, -6.0206f, 0.5f }, { true, -100.0f, 0.0f },
                         { true, -150.0f, 0.0f }, { false, 12.0f, 1.0f } };

    for (const auto& c : cases)
    {
        // From unity, over the 50 ms ramp and then steady.
        StripRig rig;
        rig.strip.fileGainDb = c.fileGainDb;
        // 9600 samples is 200 ms at 48 kHz, well past the 2400-sample (50 ms) ramp. The gain read
        // afterwards is the steady one.
        auto buffer = sine (9600, 200.0, 0.01f);
        rig.run (buffer, StripRig::engaged (c.engaged));
        EXPECT_NEAR (rig.strip.getInputGain(), c.gain, 1.0e-5f) << c.fileGainDb << " dB, engaged " << c.engaged;

        // A prepare sets the gain at once.
        StripRig prepared;
        prepared.strip.fileGainDb = c.fileGainDb;
        prepared.prepare (c.engaged);
        EXPECT_NEAR (prepared.strip.getInputGain(), c.gain, 1.0e-5f);
    }
}

// The baseline has the switch on and the stage left unconfigured. A configured stage must change
// the output with its switch on. With the switch off, the output must match the baseline exactly,
// so the stage is bypassed rather than merely made neutral.
TEST (ChannelStrip, EachAutoSwitchGatesItsStage)
{
    struct Case
    {
        const char* switchId;
        std::function<void (ChainStages&)> configure;
    };
    // Each configure puts its stage in an audible state: a strong high shelf, published compressor
    // and saturation settings, or enabled sends with reverb.
    const Case cases[] {
        { ParamId::autoEq, [] (ChainStages& s) { s.eq.handOver (std::vector<BiquadCoefficients> { BiquadCoefficients::highShelf (rate, 2000.0, 12.0) }); } },
        { ParamId::autoComp, [] (ChainStages& s) { s.mainCompressor.settings.publish ({ true, 8.0f, 1.0f, 50.0f, -40.0f, 1.0f, 0.0f }); } },
        { ParamId::autoSat, [] (ChainStages& s) { s.saturation.settings.publish ({ true, true, false, false, 10.0f, 0.0f }); } },
        { ParamId::autoSends, [] (ChainStages& s) { s.sends.settings.update ([] (auto& b) { b.enabled = true; b.reverbLevel = 0.5f; }); } },
    };

    for (const auto& c : cases)
    {
        // Each render builds a fresh rig and uses the same seeded noise. Any difference between
        // renders comes only from the switch and the configuration.
        auto render = [&c] (bool switchOn, bool configured)
        {
            StripRig rig;
            rig.set (c.switchId, switchOn ? 1.0f : 0.0f);
            if (configured)
                c.configure (rig.stages);
            auto buffer = noise (8192, 0.2f);
            rig.run (buffer, StripRig::engaged());
            return buffer;
        };

        const auto atRest = render (true, false);
        EXPECT_FALSE (sameSamples (render (true, true), atRest)) << c.switchId << " on: the stage acts";
        EXPECT_TRUE (sameSamples (render (false, true), atRest)) << c.switchId << " off: the stage is skipped";
    }
}

// In this table a hosted plug-in runs only when its slot is ready, holds an instance and is not
// busy. For compressor and EQ, the switch must also be on. Otherwise the built-in stage runs if
// its switch allows it. Saturation is the odd one: it is hosted even with Auto Saturation off, and
// a busy slot gives no saturation at all. The de-esser and pitch slots have no switch of their
// own.
TEST (ChannelStrip, AReadyFreeSlotTakesItsStageOverElseTheBuiltInStageRuns)
{
    enum class Slot { compressor, eq, deesser, saturation, pitch };
    struct Case
    {
        const char* what;
        Slot slot;
        const char* switchId;
        bool switchOn, ready, withInstance, busy;
        bool hostedRuns, builtInRuns;
    };
    const Case cases[] {
        { "compressor hosted", Slot::compressor, ParamId::autoComp, true, true, true, false, true, false },
        { "compressor slot busy", Slot::compressor, ParamId::autoComp, true, true, true, true, false, true },
        { "compressor slot empty", Slot::compressor, ParamId::autoComp, true, true, false, false, false, true },
        { "compressor still loading", Slot::compressor, ParamId::autoComp, true, false, true, false, false, true },
        { "compression off", Slot::compressor, ParamId::autoComp, false, true, true, false, false, false },
        { "EQ hosted", Slot::eq, ParamId::autoEq, true, true, true, false, true, false },
        { "EQ slot busy", Slot::eq, ParamId::autoEq, true, true, true, true, false, true },
        { "EQ off, even with a plug-in", Slot::eq, ParamId::autoEq, false, true, true, false, false, false },
        { "de-esser hosted, no switch gates it", Slot::deesser, ParamId::autoComp, false, true, true, false, true, false },
        { "de-esser slot busy", Slot::deesser, ParamId::autoComp, false, true, true, true, false, true },
        { "saturation hosted", Slot::saturation, ParamId::autoSat, true, true, true, false, true, false },
        { "saturation hosted with Auto Saturation off", Slot::saturation, ParamId::autoSat, false, true, true, false, true, false },
        { "saturation slot busy: no saturation at all", Slot::saturation, ParamId::autoSat, true, true, true, true, false, false },
        { "saturation slot not ready", Slot::saturation, ParamId::autoSat, true, false, true, false, false, true },
        { "pitch hosted", Slot::pitch, ParamId::autoEq, true, true, true, false, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        StripRig rig;
        rig.set (c.switchId, c.switchOn ? 1.0f : 0.0f);
        auto& s = rig.stages;
        // Every built-in stage gets settings that make it act, so the checks below can see whether
        // it ran.
        s.eq.handOver (std::vector<BiquadCoefficients> { BiquadCoefficients::highShelf (rate, 2000.0, 6.0) });
        s.mainCompressor.settings.publish ({ true, 4.0f, 1.0f, 50.0f, -40.0f, 1.0f, 0.0f });
        s.deEsser.settings.publish ({ true, 5000.0f, -30.0f, 4.0f, 6.0f });
        s.saturation.settings.publish ({ true, true, false, false, 4.0f, 0.0f });

        const RackSlot slots[] { RackSlot::compressor, RackSlot::eq, RackSlot::deesser, RackSlot::saturation, RackSlot::pitch };
        // The RackSlot value indexes the rig's racks. The Slot enum only picks which of them the
        // case is about.
        auto& slot = *rig.racks[(size_t) slots[(int) c.slot]];
        // A probe with gain 1 leaves the level alone, so hosting does not change what later stages
        // hear. Its block count shows whether the host called it.
        auto& probe = hostProbe (slot, 1.0f);
        slot.ready = c.ready;
        // Resetting the instance deletes the probe, so `probe` must not be read in these cases.
        // The check below guards this with withInstance.
        if (! c.withInstance)
            slot.instance.reset();

        rig.strip.hostedCompressorActive = 7; // a value no block writes, to see whether one did
        {
            // The busy hold lives only for the run, so the slot is released before the results are
            // checked.
            std::unique_ptr<SlotHeldBusy> busy;
            if (c.busy)
                busy = std::make_unique<SlotHeldBusy> (slot);
            auto buffer = noise (512, 0.3f);
            rig.run (buffer, StripRig::engaged());
        }

        // A case without an instance has deleted the probe: it is not read then.
        EXPECT_EQ (c.withInstance && probe.blocks > 0, c.hostedRuns);
        // Each built-in stage is detected by a trace it leaves. The compressor's threshold has
        // moved off -18 dB. The EQ is crossfading or has active filters. The de-esser's split
        // frequency matches the 5000 Hz published above. The saturation amount is above zero. The
        // pitch slot has no built-in stage to detect.
        const bool builtInRan = [&] {
            switch (c.slot)
            {
                case Slot::compressor: return s.mainCompressor.getCurrentThresholdDb() != -18.0f;
                case Slot::eq: return s.eq.isCrossFading() || s.eq.getNumActiveFilters() > 0;
                case Slot::deesser: return s.deEsser.getSplitFrequency() == 5000.0f;
                case Slot::saturation: return s.saturation.getAmount() > 0.0f;
                case Slot::pitch: return false;
            }
            return false;
        }();
        EXPECT_EQ (builtInRan, c.builtInRuns);

        // The compressor flag reads 1 after a hosted run and 0 after a built-in one. With
        // compression off, no block writes it, so it keeps the 7 set above.
        if (c.slot == Slot::compressor)
        {
            EXPECT_EQ (rig.strip.hostedCompressorActive.load(), c.switchOn ? (c.hostedRuns ? 1 : 0) : 7)
                << "with compression off the flag keeps its value";
        }
    }
}

// These phases trace a hysteresis band. A track becomes near mono once the correlation rises above
// 0.7 and stops being near mono once it falls below 0.55. In between it keeps its last state. A
// settled map freezes the decision, although the correlation is still measured.
TEST (ChannelStrip, NearMonoFollowsTheCorrelationWithAGapUntilTheMapSettles)
{
    struct Phase
    {
        const char* what;
        float correlation;
        bool mapSettled;
        bool nearMono;
    };
    // Each phase plays long enough for the smoothed correlation to arrive.
    const Phase phases[] {
        { "opposite channels", -0.9f, false, false },
        { "in the gap it stays", 0.62f, false, false },
        { "alike channels", 0.95f, false, true },
        { "in the gap it stays again", 0.62f, false, true },
        { "below 0.55", 0.4f, false, false },
        { "just under 0.7 it stays apart", 0.66f, false, false },
        { "just over 0.7", 0.74f, false, true },
        { "just over 0.55 it stays near mono", 0.59f, false, true },
        { "just under 0.55", 0.51f, false, false },
        { "settled: frozen even when alike", 0.95f, true, false },
    };

    StripRig rig;
    // A fresh rig starts near mono, so the first phase checks that strongly opposite channels take
    // it out.
    EXPECT_TRUE (rig.strip.nearMono.load()) << "a prepared strip starts near mono";
    juce::int64 seed = 1;
    for (const auto& phase : phases)
    {
        // Three seconds per phase, with a new seed each time, so no phase replays the previous
        // one's noise.
        auto buffer = correlated (48000 * 3, phase.correlation, seed++);
        auto context = StripRig::engaged();
        context.mapSettled = phase.mapSettled;
        rig.run (buffer, context);
        EXPECT_NEAR (rig.strip.stereoCorrelation.load(), phase.correlation, 0.06f) << phase.what;
        EXPECT_EQ (rig.strip.nearMono.load(), phase.nearMono) << phase.what;
    }
}

// This test probes how fast the smoothed correlation reacts. If each block keeps about 19/20 of
// the old value, three blocks at -1 leave it near 0.71. That is still above 0.55, so the track
// stays near mono. Six blocks bring it to about 0.47, below 0.55, and the track leaves.
TEST (ChannelStrip, AMomentOfOppositeChannelsLeavesANearMonoTrackNearMono)
{
    // The correlation is smoothed over about twenty blocks: a few blocks of a
    // phase-flipped swirl are not enough to take a mono track for stereo.
    struct Case
    {
        int oppositeBlocks;
        bool nearMono;
    };
    const Case cases[] { { 3, true }, { 6, false } };

    for (const auto& c : cases)
    {
        StripRig rig;
        auto mono = noise (48000 * 2, 0.2f);
        // Copying channel 0 into channel 1 makes the two channels identical, a correlation of 1.
        mono.copyFrom (1, 0, mono, 0, 0, mono.getNumSamples());
        rig.run (mono, StripRig::engaged());
        ASSERT_TRUE (rig.strip.nearMono.load());

        auto opposite = noise (rig.blockSize * c.oppositeBlocks, 0.2f, 5);
        opposite.copyFrom (1, 0, opposite, 0, 0, opposite.getNumSamples());
        // Negating the copy gives channels at correlation -1 for exactly the chosen number of the
        // rig's blocks.
        opposite.applyGain (1, 0, opposite.getNumSamples(), -1.0f);
        rig.run (opposite, StripRig::engaged());
        EXPECT_EQ (rig.strip.nearMono.load(), c.nearMono) << c.oppositeBlocks << " blocks of opposite channels";
    }
}

// 12288 samples (0.256 s) is a whole number of blocks at every size tested: 192, 24 and 6. Falling
// from 1 toward 0 with a 0.21 s time constant gives e^(-0.256/0.21) ≈ 0.3, the value expected at
// 512.
TEST (ChannelStrip, TheCorrelationFollowsTimeWhateverTheBlockSize)
{
    // Alike channels, then a quarter of a second of unrelated ones: the
    // smoothed correlation has come the same way down in small blocks and in
    // large, so the near-mono decision does not hang on the host's buffer.
    std::vector<float> readings;
    for (const int block : { 64, 512, 2048 })
    {
        StripRig rig (48000.0, block);
        auto alike = correlated (48000, 1.0f, 1);
        rig.run (alike, StripRig::engaged());
        auto apart = correlated (12288, 0.0f, 2);
        rig.run (apart, StripRig::engaged());
        readings.push_back (rig.strip.stereoCorrelation.load());
    }
    EXPECT_NEAR (readings[1], 0.3f, 0.08f) << "at 512 it comes down over about 0.21 s, as it always has";
    EXPECT_NEAR (readings[0], readings[1], 0.05f) << "blocks of 64";
    EXPECT_NEAR (readings[2], readings[1], 0.05f) << "blocks of 2048";
}

// Only a near-mono track gets the knob's pan, unless the user has overridden the pan. A real
// stereo track keeps its image. A centred pan changes neither case.
TEST (ChannelStrip, OnlyANearMonoOrUserPannedTrackIsPanned)
{
    struct Case
    {
        const char* what;
        bool realStereo, panOverridden;
        float trimPan;
        bool panned;
    };
    const Case cases[] {
        { "near mono, panned right", false, false, 100.0f, true },
        { "real stereo keeps its image", true, false, 100.0f, false },
        { "real stereo the user panned", true, true, 100.0f, true },
        { "near mono at the centre", false, false, 0.0f, false },
    };

    for (const auto& c : cases)
    {
        StripRig rig;
        rig.set (ParamId::trimPan, c.trimPan);
        auto context = StripRig::engaged();
        context.panOverridden = c.panOverridden;

        if (c.realStereo)
        {
            // Three seconds at correlation 0.1 first take the track out of near mono, before the
            // measured second is played.
            auto history = correlated (48000 * 3, 0.1f, 9);
            rig.run (history, context);
            ASSERT_FALSE (rig.strip.nearMono.load());
        }

        // The left channel of a hard-right pan falls silent after the 50 ms ramp.
        const float leftChange = levelChange (rig, correlated (48000, c.realStereo ? 0.1f : 0.95f, 11), context, 24000, 24000);
        // The window is the second half of the measured second. Below 0.01 (40 dB down) counts as
        // the left channel falling silent under a hard-right pan.
        EXPECT_EQ (leftChange < 0.01f, c.panned) << c.what << ": left at " << leftChange;
    }
}

TEST (ChannelStrip, TheSweepReplacesThePanAndLeavesTheKnobsPanAlone)
{
    StripRig rig;
    rig.set (ParamId::panSweep, 1.0f);
    rig.set (ParamId::trimPan, 100.0f);
    auto buffer = sine (48000, 300.0, 0.2f);
    rig.run (buffer, StripRig::engaged());
    EXPECT_TRUE (rig.stages.panSweep.active.load());
    // With the sweep on, the hard-right knob pan is not applied, so the left channel keeps real
    // level.
    EXPECT_GT (rms (buffer, 0, 24000, 24000), 0.05f) << "a hard-right pan would have silenced the left";

    rig.set (ParamId::panSweep, 0.0f);
    rig.run (buffer, StripRig::engaged());
    EXPECT_FALSE (rig.stages.panSweep.active.load());
}

// The output is compared with the input delayed by the limiter's latency, the strip's overall
// delay. Only channel 0 may be inverted, and polarityActive reports 1 only when the strip is
// engaged and flip is on.
TEST (ChannelStrip, PolarityFlipsTheFirstChannelOnlyWhileEngaged)
{
    for (bool engaged : { true, false })
        for (bool flip : { true, false })
        {
            StripRig rig;
            rig.set (ParamId::polarityFlip, flip ? 1.0f : 0.0f);
            auto buffer = sine (4096, 200.0, 0.2f);
            juce::AudioBuffer<float> original;
            original.makeCopyOf (buffer);
            rig.run (buffer, StripRig::engaged (engaged));

            const int latency = rig.stages.limiter.getLatencySamples();
            const bool flipped = engaged && flip;
            const int i = 3000;
            EXPECT_NEAR (buffer.getSample (0, i), (flipped ? -1.0f : 1.0f) * original.getSample (0, i - latency), 1.0e-5f)
                << "engaged " << engaged << ", flip " << flip;
            EXPECT_NEAR (buffer.getSample (1, i), original.getSample (1, i - latency), 1.0e-5f);
            EXPECT_EQ (rig.strip.polarityActive.load(), flipped ? 1 : 0);
        }
}

TEST (ChannelStrip, OutputGainIsTheUsersVolumeOrTheHubOffsetPlusTheFader)
{
    struct Case
    {
        const char* what;
        bool engaged, volumeOverridden;
        float outTrimDb, hubOffsetDb, faderDb, expectedDb;
    };
    // The system's volume is the hub offset plus the fader: -2 + 1.5 = -0.5 dB. The user's volume
    // is the trim alone. -100 dB is silence, and a disengaged strip sits at unity.
    const Case cases[] {
        { "the system's volume", true, false, 9.0f, -2.0f, 1.5f, -0.5f },
        { "the user's volume", true, true, 9.0f, -2.0f, 1.5f, 9.0f },
        { "the user's silence", true, true, -100.0f, 0.0f, 0.0f, -1000.0f },
        { "not engaged", false, true, 9.0f, -2.0f, 1.5f, 0.0f },
    };

    for (const auto& c : cases)
    {
        StripRig rig;
        rig.set (ParamId::outTrim, c.outTrimDb);
        rig.strip.faderDb = c.faderDb;
        // The hub offset is prepared already at its target, so the slow follow tested below does
        // not blur the reading here.
        rig.prepare (c.engaged, 0.0f, c.hubOffsetDb); // the hub offset already followed
        auto context = StripRig::engaged (c.engaged);
        context.volumeOverridden = c.volumeOverridden;
        context.hubOffsetDb = c.hubOffsetDb;

        auto buffer = sine (9600, 200.0, 0.01f);
        rig.run (buffer, context);
        // Any expected level at or below -100 dB stands for a gain of exactly zero.
        EXPECT_NEAR (rig.strip.getOutputGain(), c.expectedDb <= -100.0f ? 0.0f : std::pow (10.0f, c.expectedDb / 20.0f), 1.0e-4f) << c.what;
    }
}

TEST (ChannelStrip, TheHubOffsetIsFollowedSlowlyAndHeldWhileLive)
{
    struct Case
    {
        const char* what;
        bool engaged, live;
        float heldDb, offsetDb, afterOneBlockDb;
    };
    // In one block the offset moves 0.012 of the way to its target. From 0 toward 6 dB that gives
    // 0.072. Disengaged, it moves toward 0 instead: 5 - 5·0.012 = 4.94. During a live session it
    // does not move.
    const Case cases[] {
        { "followed at 0.012 per block", true, false, 0.0f, 6.0f, 0.072f },
        { "held while the session plays live", true, true, 1.0f, 6.0f, 1.0f },
        { "not engaged: back toward 0", false, false, 5.0f, 6.0f, 5.0f - 5.0f * 0.012f },
    };

    for (const auto& c : cases)
    {
        StripRig rig;
        rig.prepare (c.engaged, 0.0f, c.heldDb);
        auto context = StripRig::engaged (c.engaged);
        context.hubOffsetDb = c.offsetDb;
        context.sessionLive = c.live;
        auto buffer = sine (512, 200.0, 0.01f);
        rig.run (buffer, context);
        EXPECT_NEAR (rig.strip.getHubOffsetSmoothed(), c.afterOneBlockDb, 1.0e-5f) << c.what;
    }

    // An analysis reset forgets it.
    StripRig rig;
    rig.prepare (true, 0.0f, 4.0f);
    rig.strip.resetAnalysis();
    EXPECT_EQ (rig.strip.getHubOffsetSmoothed(), 0.0f);
}

TEST (ChannelStrip, APrepareAfterPlayingKeepsTheLevelsItPlaysAt)
{
    // A host prepares again when the device or the buffer changes, some at
    // every start of the transport: the track goes on at the level it had,
    // at the same format or another, and a strip that never played starts
    // from the held levels it is given.
    struct Case
    {
        const char* what;
        double rate;
        int block;
    };
    for (const auto& c : { Case { "same format", 48000.0, 512 }, Case { "another buffer", 48000.0, 128 },
                           Case { "another rate", 96000.0, 1024 } })
    {
        StripRig rig;
        rig.set (ParamId::autoRide, -3.0f);
        rig.strip.faderDb = 2.0f;
        auto context = StripRig::engaged();
        context.hubOffsetDb = -4.0f;
        auto buffer = sine (48000, 200.0, 0.01f);
        rig.run (buffer, context);
        const auto output = rig.strip.getOutputGain(), ride = rig.strip.getRideGain(), hub = rig.strip.getHubOffsetSmoothed();
        // The held offset must have moved well away from 0 before the re-prepare. Otherwise a
        // prepare that reset it could not be told from one that kept it.
        ASSERT_LT (hub, -1.0f) << c.what;

        // A strip that has played keeps its output, ride and hub levels here. The held values of 0
        // passed to prepare do not replace them.
        rig.strip.prepare (c.rate, c.block, true, 0.0f, 0.0f);
        EXPECT_EQ (rig.strip.getOutputGain(), output) << c.what;
        EXPECT_EQ (rig.strip.getRideGain(), ride) << c.what;
        EXPECT_EQ (rig.strip.getHubOffsetSmoothed(), hub) << c.what;
    }

    StripRig fresh;
    // A strip that never played takes the given levels: 3 dB becomes an output gain of about
    // 1.413, and the hub offset starts at -1 dB.
    fresh.prepare (true, 3.0f, -1.0f);
    EXPECT_NEAR (fresh.strip.getOutputGain(), std::pow (10.0f, 3.0f / 20.0f), 1.0e-6f);
    EXPECT_EQ (fresh.strip.getHubOffsetSmoothed(), -1.0f);
}

TEST (ChannelStrip, TheRideMovesTheLevelOnlyWhileSwitchedOnAndEngaged)
{
    struct Case
    {
        bool engaged, rideOn;
        float rideDb, gain;
    };
    // 1.4125375 is +3 dB and 0.5011872 is -6 dB. With the ride switched off or the strip
    // disengaged, the ride gain stays at unity.
    const Case cases[] { { true, true, 3.0f, 1.4125375f }, { true, true, -6.0f, 0.5011872f },
                         { true, false, 3.0f, 1.0f }, { false, true, 3.0f, 1.0f } };

    for (const auto& c : cases)
    {
        StripRig rig;
        rig.set (ParamId::autoRideOn, c.rideOn ? 1.0f : 0.0f);
        rig.set (ParamId::autoRide, c.rideDb);
        auto buffer = sine (14400, 200.0, 0.01f); // past the 150 ms ramp
        rig.run (buffer, StripRig::engaged (c.engaged));
        EXPECT_NEAR (rig.strip.getRideGain(), c.gain, 1.0e-4f) << c.rideDb << " dB, on " << c.rideOn << ", engaged " << c.engaged;
    }
}

TEST (ChannelStrip, GateAndFadesActOnlyOnASettledMapWhileEngaged)
{
    struct Case
    {
        const char* what;
        const char* switchId;
        bool engaged, settled;
        float activePercent;
        bool quietensTheTail;
    };
    // The fades do not act on a track that is active 96 % of the time. Every other row needs a
    // settled map and an engaged strip for the tail to quieten.
    const Case cases[] {
        { "gate", ParamId::gentleGate, true, true, 50.0f, true },
        { "gate, map not settled", ParamId::gentleGate, true, false, 50.0f, false },
        { "gate, not engaged", ParamId::gentleGate, false, true, 50.0f, false },
        { "fades", ParamId::cleanFades, true, true, 50.0f, true },
        { "fades on a track that plays throughout", ParamId::cleanFades, true, true, 96.0f, false },
        { "fades, map not settled", ParamId::cleanFades, true, false, 50.0f, false },
    };

    for (const auto& c : cases)
    {
        StripRig rig;
        rig.set (c.switchId, 1.0f);
        auto context = StripRig::engaged (c.engaged);
        context.mapSettled = c.settled;
        context.mapFloorDb = -50.0f;
        context.mapActivePercent = c.activePercent;

        // Two seconds at -60 dB, under the gate's and the fades' thresholds:
        // the gate closes within 200 ms, the fades over their 1.5 s time constant.
        const float tail = levelChange (rig, sine (96000, 300.0, 0.001f), context, 72000, 24000);
        // Quietening means the tail's level falls below half of the input's level over the last
        // half second.
        EXPECT_EQ (tail < 0.5f, c.quietensTheTail) << c.what << ": tail at " << tail;
    }
}

TEST (ChannelStrip, TheTransientShaperLiftsTheAttacksTheCompressorLeft)
{
    // The compressor evens a hit out, and the shaper after it gives the
    // attack back its punch, up to 12 dB over the sustain at +100 %. Ahead of
    // the compressor the lifted attack would only drive it harder.
    StripRig rig;
    rig.stages.mainCompressor.settings.publish ({ true, 8.0f, 0.01f, 200.0f, -30.0f, 1.0f, 0.0f });
    rig.stages.transientShaper.settings.publish ({ true, 100.0f });

    // A second of silence while the compressor's settings glide in, then a tone.
    const int onset = 48000 + rig.stages.limiter.getLatencySamples();
    auto buffer = sine (96000, 1000.0, 0.5f);
    buffer.clear (0, 48000);
    rig.run (buffer, StripRig::engaged());

    // The attack is the peak of the first 5 ms (240 samples). The sustain is a quarter-second peak
    // taken half a second later, after the compressor has settled on the tone.
    const auto attack = peak (buffer, onset, 240), sustain = peak (buffer, onset + 24000, 12000);
    EXPECT_GT (gainToDb (attack / sustain), 9.0f);
}

TEST (ChannelStrip, TheLoFiMixFollowsItsSectionAndFadesOutWhenNotEngaged)
{
    struct Case
    {
        int section;
        float songEnergy;
        bool engaged;
        float mix;
    };
    // With the knob at 0.8, the whole take gets 0.8 after the glide. The loud-parts and
    // quiet-parts sections give 0.2 and 0.6 at a song energy of 0.25. A disengaged strip fades the
    // mix to 0.
    const Case cases[] {
        { FutzFilter::wholeTake, 0.2f, true, 0.8f },  { FutzFilter::loudParts, 0.25f, true, 0.2f },
        { FutzFilter::quietParts, 0.25f, true, 0.6f }, { FutzFilter::wholeTake, 0.2f, false, 0.0f },
    };

    for (const auto& c : cases)
    {
        StripRig rig;
        rig.set (ParamId::fxFutz, 0.8f);
        rig.set (ParamId::fxFutzSection, (float) c.section);
        rig.strip.songEnergy = c.songEnergy;
        auto buffer = sine (24000, 800.0, 0.1f); // half a second: well past the 0.0015-per-sample glide
        rig.run (buffer, StripRig::engaged (c.engaged));
        EXPECT_NEAR (rig.stages.futz.getMix(), c.mix, 1.0e-3f) << "section " << c.section << ", engaged " << c.engaged;
    }
}

// Each probe's input is compared with the one before it. That ratio must equal the earlier probe's
// gain, which holds only if the slots run as pitch, EQ, de-esser, compressor, saturation.
TEST (ChannelStrip, StagesRunInTheirFixedOrder)
{
    // Probes in the five insert slots, each scaling the block by its own
    // factor: every probe hears the product of the probes before it. A
    // vocal rider between the pitch and EQ slots lifts what the later
    // probes hear and nothing the pitch probe hears.
    for (bool rider : { false, true })
    {
        StripRig rig;
        const std::pair<RackSlot, float> order[] { { RackSlot::pitch, 1.1f }, { RackSlot::eq, 1.2f },
                                                   { RackSlot::deesser, 1.3f }, { RackSlot::compressor, 1.4f },
                                                   { RackSlot::saturation, 1.5f } };
        std::vector<ProbePlugin*> probes;
        for (const auto& [slot, gain] : order)
            probes.push_back (&hostProbe (*rig.racks[(size_t) slot], gain));

        if (rider)
        {
            rig.set (ParamId::rider, 1.0f);
            rig.stages.vocalRider.settings.publish ({ true, -20.0f, 6.0f });
        }

        // Whole cycles in every block (375 Hz is 128 samples at 48 kHz), at
        // -29 dB RMS: loud enough for the rider, which lifts it toward -20 dB.
        auto buffer = sine (96256, 375.0, 0.05f);
        rig.run (buffer, StripRig::engaged());

        SCOPED_TRACE (rider ? "with the rider" : "probes only");
        // The pitch probe hears the input unchanged, so nothing ahead of it alters the level.
        EXPECT_NEAR (probes[0]->heardRms, 0.05f / std::sqrt (2.0f), 1.0e-5f);
        const float eqOverPitch = probes[1]->heardRms / probes[0]->heardRms;
        // With the rider on, the lift between the pitch and EQ slots must be at least the pitch
        // probe's 1.1 times a further 3 dB (×1.413).
        const float expectedAtLeast = rider ? 1.1f * std::pow (10.0f, 3.0f / 20.0f) : 1.1f - 1.0e-3f;
        EXPECT_GE (eqOverPitch, expectedAtLeast) << "the rider sits between the pitch and EQ slots";
        if (! rider)
        {
            EXPECT_NEAR (eqOverPitch, 1.1f, 1.0e-3f);
        }
        // Probe i hears probe i-1's output. Their RMS ratio is therefore probe i-1's gain, the
        // factor stored one entry earlier in `order`.
        for (size_t i = 2; i < probes.size(); ++i)
            EXPECT_NEAR (probes[i]->heardRms / probes[i - 1]->heardRms, order[i - 1].second, 1.0e-3f) << i;
    }
}
