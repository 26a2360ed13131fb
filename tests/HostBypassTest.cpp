// The host's bypass: the track passes delayed by the latency the host was
// told, in line with the processed sound on either side of a toggle, and a
// bypassed kick no longer holds the bass tracks down.
#include "chain/ParameterIds.h"
#include "rules/TrackTables.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

using quenta::test::ProcessorHarness;

namespace
{
float instrumentChoice (const char* key)
{
    const auto& keys = quenta::instrumentKeys;
    return (float) std::distance (keys.begin(), std::find_if (keys.begin(), keys.end(), [key] (const char* k) { return std::string (k) == key; }));
}

// Plays `input` block by block, each block bypassed by the host or not as
// `bypassedAt` says for its index.
juce::AudioBuffer<float> play (ProcessorHarness& h, const juce::AudioBuffer<float>& input, const std::function<bool (int)>& bypassedAt)
{
    const int block = h.blockSize;
    juce::AudioBuffer<float> output (2, input.getNumSamples());
    juce::AudioBuffer<float> part (2, block);
    juce::MidiBuffer midi;
    for (int start = 0, index = 0; start < input.getNumSamples(); start += block, ++index)
    {
        const int n = juce::jmin (block, input.getNumSamples() - start);
        part.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            part.copyFrom (ch, 0, input, ch, start, n);
        if (bypassedAt (index))
            h.processor.processBlockBypassed (part, midi);
        else
            h.processor.processBlock (part, midi);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, start, part, ch, 0, n);
    }
    return output;
}

juce::AudioBuffer<float> noise (int length, juce::int64 seed)
{
    juce::Random random (seed);
    return ProcessorHarness::signal (2, length, [&] (int, int) { return random.nextFloat() - 0.5f; });
}

struct LatencyState
{
    const char* name;
    std::function<void (ProcessorHarness&)> setUp;
};

// The states whose delays differ: the limiter's look-ahead alone, with the
// pitch shifter's delay on top, with the denoiser's, and the master bus with
// its normaliser's look-ahead.
std::vector<LatencyState> latencyStates()
{
    auto voice = [] (ProcessorHarness& h, bool pitch, bool clean)
    {
        h.setParameter (ParamId::instrument, instrumentChoice ("lead vocals"));
        h.setParameter (ParamId::pitch, pitch ? 1.0f : 0.0f);
        h.setParameter (ParamId::cleanVocal, clean ? 1.0f : 0.0f);
        h.processor.timerCallback();
    };
    return {
        { "a plain track", [] (ProcessorHarness&) {} },
        { "a voice with pitch correction", [voice] (ProcessorHarness& h) { voice (h, true, false); } },
        { "a voice with clean vocal and pitch correction", [voice] (ProcessorHarness& h) { voice (h, true, true); } },
        { "the master bus normalising",
          [] (ProcessorHarness& h)
          {
              h.setParameter (ParamId::mode, 1.0f);
              h.processor.render().masterBus.normaliser.settings.update ([] (auto& s) { s.enabled = true; });
              h.processor.reportLatency();
          } },
    };
}
} // namespace

TEST (HostBypass, TheBypassedOutputIsTheInputDelayedByTheReportedLatency)
{
    for (const auto& state : latencyStates())
    {
        SCOPED_TRACE (state.name);
        ProcessorHarness h (48000.0, 512);
        state.setUp (h);
        const int latency = h.processor.getLatencySamples();

        // Processed for four blocks, then bypassed; the first bypassed block
        // fades over, every later one is the input exactly, delayed.
        const auto input = noise (40 * 512, 3);
        const auto output = play (h, input, [] (int block) { return block >= 4; });
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 5 * 512; i < input.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (ch, i), i >= latency ? input.getSample (ch, i - latency) : 0.0f)
                    << "channel " << ch << ", sample " << i;
    }
}

TEST (HostBypass, ABlockLongerThanPreparedIsBypassedInTime)
{
    // Hosts should not send more than they prepared for; one that does still
    // hears the input delayed by the latency it was told, all through the block.
    for (const auto& state : latencyStates())
    {
        SCOPED_TRACE (state.name);
        ProcessorHarness h (48000.0, 512);
        state.setUp (h);
        const int latency = h.processor.getLatencySamples();

        h.blockSize = 65536;
        const auto input = noise (3 * h.blockSize, 5);
        const auto output = play (h, input, [] (int block) { return block >= 1; });
        for (int ch = 0; ch < 2; ++ch)
            for (int i = h.blockSize + 512; i < input.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i - latency)) << "channel " << ch << ", sample " << i;
    }

    // Processed, such a block plays as the blocks it was prepared for would.
    for (const auto& state : latencyStates())
    {
        SCOPED_TRACE (state.name);
        const auto input = noise (2 * 65536, 7);
        std::array<juce::AudioBuffer<float>, 2> outputs;
        for (const int block : { 512, 65536 })
        {
            ProcessorHarness h (48000.0, 512);
            state.setUp (h);
            h.blockSize = block;
            outputs[block == 512 ? 0 : 1] = play (h, input, [] (int) { return false; });
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (outputs[1].getSample (ch, i), outputs[0].getSample (ch, i)) << "channel " << ch << ", sample " << i;
    }
}

// With a track that passes unprocessed (its instrument still unknown, or not
// engaged), the processed output is the input delayed by the latency (to
// the sample through the limiter's look-ahead, closely through the idle
// shifter), so any toggle of the bypass must leave the whole output that:
// nothing repeated, dropped or shifted on entering or leaving, also after
// blocks in which the processing's own delay lines stood still.
TEST (HostBypass, TogglingTheBypassKeepsTheAudioInTimeToTheSample)
{
    struct Case
    {
        const char* name;
        int block;
        bool pitch;
    };
    const Case cases[] { { "limiter look-ahead", 512, false }, { "the shifter's delay, small blocks", 64, true },
                         { "the shifter's delay", 512, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorHarness h (48000.0, c.block);
        if (c.pitch)
        {
            h.setParameter (ParamId::instrument, instrumentChoice ("lead vocals"));
            h.setParameter (ParamId::pitch, 1.0f);
            h.processor.timerCallback();
            h.setParameter (ParamId::engage, 0.0f);
        }
        else
        {
            h.processor.readouts().instrumentUnknown = true;
        }
        const int latency = h.processor.getLatencySamples();
        ASSERT_GT (latency, c.pitch ? 72 : 0);

        const int length = 48000;
        const auto input = noise (length, 11);
        const auto output = play (h, input, [&] (int block) { return (block * c.block / 2048) % 3 == 1; });
        // The idle shifter wanders by up to about 0.01 from its input; on
        // noise, a sample out of place is off by 0.3 on average.
        const float tolerance = c.pitch ? 0.05f : 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = latency; i < length; ++i)
                ASSERT_LE (std::abs (output.getSample (ch, i) - input.getSample (ch, i - latency)), tolerance)
                    << "channel " << ch << ", sample " << i;
    }
}

// A processed track that sounds different from its input: the toggles fade
// rather than jump.
TEST (HostBypass, EnteringAndLeavingTheBypassFadeInsteadOfJumping)
{
    ProcessorHarness h (48000.0, 256);
    h.processor.render().channelStrip.fileGainDb = -12.0f;

    const auto input = ProcessorHarness::signal (2, 48000, [] (int, int i) { return 0.5f * std::sin (2.0f * 3.14159265f * 440.0f * (float) i / 48000.0f); });
    const auto output = play (h, input, [] (int block) { return block >= 40 && (block / 7) % 2 == 0; });

    // The largest step of the sine itself is 0.029; a jump between the two
    // levels would be up to 0.375.
    float largestStep = 0.0f;
    for (int i = 40 * 256; i < output.getNumSamples(); ++i)
        largestStep = std::max (largestStep, std::abs (output.getSample (0, i) - output.getSample (0, i - 1)));
    EXPECT_LT (largestStep, 0.04f);
}

TEST (HostBypass, ABypassedKickWithdrawsItsLevelAndTheBassStopsDucking)
{
    QuentaHub::instance().kickLevel() = 0.0f;
    ProcessorHarness kick, bass;
    kick.processor.readouts().instrumentUnknown = true; // publishes its input as it is
    kick.processor.render().channelStrip.isKickSource = true;
    bass.processor.render().channelStrip.duckUnderKick = true;
    bass.processor.render().stages.kickDucker.settings.publish ({ true, 120.0f, 0.5f, 0.99f });

    const auto hit = ProcessorHarness::signal (2, 512, [] (int, int i) { return 0.5f * std::sin (0.03f * (float) i); });
    const auto low = ProcessorHarness::signal (2, 512, [] (int, int i) { return 0.3f * std::sin (0.005f * (float) i); });
    const auto& ducker = bass.processor.render().stages.kickDucker;

    kick.run (hit);
    bass.run (low);
    ASSERT_GT (QuentaHub::instance().kickLevel().load(), 0.4f);
    ASSERT_LT (ducker.getDuckGain(), 0.6f);

    // One bypassed block of the kick, one block of the bass.
    play (kick, hit, [] (int) { return true; });
    EXPECT_EQ (QuentaHub::instance().kickLevel().load(), 0.0f) << "the bass tracks would stay ducked";
    bass.run (low);
    EXPECT_GT (ducker.getDuckGain(), 0.99f);

    // Still bypassed, still nothing; back from the bypass, the kick publishes again.
    play (kick, hit, [] (int) { return true; });
    EXPECT_EQ (QuentaHub::instance().kickLevel().load(), 0.0f);
    kick.run (hit);
    EXPECT_GT (QuentaHub::instance().kickLevel().load(), 0.4f);
    QuentaHub::instance().kickLevel() = 0.0f;
}
