// The whole channel strip against real time and against an equivalent chain
// of third-party LV2 plug-ins hosted in the same process.
//
// Counters: `x_realtime` is seconds of audio processed per second of CPU on
// one core; `mean_us` and `worst_us` are the block times; `ns_per_sample` is
// per stereo sample.
#include "processor/QuentaAudioProcessor.h"
#include "support/FullStrip.h"
#include "support/PeerChain.h"
#include "support/Programme.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>

namespace
{
constexpr double rate = 48000.0;

juce::AudioBuffer<float> programme (int blockSize)
{
    return quenta::bench::programme (blockSize);
}

// Seconds one call of `process` takes on a fresh copy of `source`.
template <typename Process>
double timeOneBlock (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& work, juce::MidiBuffer& midi, Process&& process)
{
    work.makeCopyOf (source, true);
    const auto start = std::chrono::steady_clock::now();
    process (work, midi);
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize (work.getReadPointer (0));
    return seconds;
}

// Runs `process` once per iteration on a fresh copy of the programme and
// reports the block-time counters.
template <typename Process>
void timeBlocks (benchmark::State& state, int blockSize, Process&& process)
{
    const auto source = programme (blockSize);
    juce::AudioBuffer<float> work (2, blockSize);
    juce::MidiBuffer midi;
    double worst = 0.0, total = 0.0;

    for (auto _ : state)
    {
        const double seconds = timeOneBlock (source, work, midi, process);
        total += seconds;
        worst = std::max (worst, seconds);
    }

    const auto blocks = (double) state.iterations();
    state.counters["mean_us"] = total / blocks * 1e6;
    state.counters["worst_us"] = worst * 1e6;
    state.counters["ns_per_sample"] = total / (blocks * blockSize) * 1e9;
    state.counters["x_realtime"] = blocks * blockSize / rate / total;
}

struct Strip
{
    // `withPitch` false leaves the pitch corrector (the pitch library's
    // shifter) out of the every-stage strip.
    explicit Strip (int blockSize, bool everyStage, bool withPitch = true)
    {
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
        if (everyStage)
            quenta::test::switchEveryStageOn (processor, rate, blockSize, false);
        else
            quenta::test::switchTypicalStageSetOn (processor);
        if (! withPitch)
        {
            processor.channelStrip.setPitchActive (false);
            processor.pitchLatencyIncluded = false;
            processor.reportLatency();
        }
        processor.referenceCapture.clear();
    }

    QuentaAudioProcessor processor;
};

void BM_ChannelStripEveryStage (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    Strip strip (blockSize, true);
    timeBlocks (state, blockSize, [&] (auto& buffer, auto& midi) { strip.processor.processBlock (buffer, midi); });
}

void BM_ChannelStripAllButPitch (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    Strip strip (blockSize, true, false);
    timeBlocks (state, blockSize, [&] (auto& buffer, auto& midi) { strip.processor.processBlock (buffer, midi); });
}

void BM_ChannelStripTypical (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    Strip strip (blockSize, false);
    timeBlocks (state, blockSize, [&] (auto& buffer, auto& midi) { strip.processor.processBlock (buffer, midi); });
}

using quenta::bench::PeerChain;

void BM_PeerLv2Chain (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    PeerChain peers (rate, blockSize);
    if (peers.missing().isNotEmpty())
    {
        state.SkipWithError (("peer plug-in not available: " + peers.missing()).toRawUTF8());
        return;
    }
    timeBlocks (state, blockSize, [&] (auto& buffer, auto& midi) { peers.process (buffer, midi); });
}

// Ours and theirs on the same blocks in one run: `ours_over_peer` is our CPU
// time as a share of theirs.
void BM_OursOverPeer (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    PeerChain peers (rate, blockSize);
    if (peers.missing().isNotEmpty())
    {
        state.SkipWithError (("peer plug-in not available: " + peers.missing()).toRawUTF8());
        return;
    }
    Strip strip (blockSize, true);
    const auto source = programme (blockSize);
    juce::AudioBuffer<float> work (2, blockSize);
    juce::MidiBuffer midi;
    double ours = 0.0, theirs = 0.0;

    for (auto _ : state)
    {
        ours += timeOneBlock (source, work, midi, [&] (auto& buffer, auto& m) { strip.processor.processBlock (buffer, m); });
        theirs += timeOneBlock (source, work, midi, [&] (auto& buffer, auto& m) { peers.process (buffer, m); });
    }

    state.counters["ours_over_peer"] = ours / theirs;
    state.counters["ours_x_realtime"] = (double) state.iterations() * blockSize / rate / ours;
    state.counters["peer_x_realtime"] = (double) state.iterations() * blockSize / rate / theirs;
}
} // namespace

BENCHMARK (BM_ChannelStripEveryStage)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_ChannelStripAllButPitch)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_ChannelStripTypical)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_PeerLv2Chain)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_OursOverPeer)->Arg (64)->Arg (512)->Arg (4096);
