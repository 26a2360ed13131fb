// The whole channel strip against real time and against an equivalent chain
// of third-party LV2 plug-ins hosted in the same process. "Every stage" runs
// each built-in stage with audible settings; with or without the pitch
// corrector, whose shifter is the pitch library's and costs more than all the
// other stages together (the peer chain has none).
//
// Every figure is the thread's CPU time, so another process holding the core
// does not count. Counters: `x_realtime` is seconds of audio processed per
// second of CPU; `mean_us` and `worst_us` are the block times; `ns_per_sample`
// is per stereo sample.
#include "perf/Clocks.h"
#include "processor/QuentaAudioProcessor.h"
#include "support/FullStrip.h"
#include "support/PeerChain.h"
#include "support/Programme.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
constexpr double rate = 48000.0;

juce::AudioBuffer<float> programme (int blockSize)
{
    return quenta::bench::programme (blockSize);
}

// CPU seconds one call of `process` takes on a fresh copy of `source`.
template <typename Process>
double timeOneBlock (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& work, juce::MidiBuffer& midi, Process&& process)
{
    work.makeCopyOf (source, true);
    const double start = quenta::bench::threadCpuSeconds();
    process (work, midi);
    const double seconds = quenta::bench::threadCpuSeconds() - start;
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

enum class Stages { everyWithPitch, everyWithoutPitch, typical };

struct Strip
{
    Strip (int blockSize, Stages stages)
    {
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
        if (stages == Stages::typical)
            quenta::test::switchTypicalStageSetOn (processor);
        else
            quenta::test::switchEveryStageOn (processor, rate, blockSize, false);
        if (stages == Stages::everyWithoutPitch)
        {
            processor.render().channelStrip.setPitchActive (false);
            processor.render().pitchLatencyIncluded = false;
            processor.reportLatency();
        }
        processor.referenceCapture.clear();
    }

    QuentaAudioProcessor processor;
};

template <Stages stages>
void BM_ChannelStrip (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    Strip strip (blockSize, stages);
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

// Ours with and without pitch, and theirs, on the same blocks in one run,
// interleaved: `without_pitch_over_peer` is the every-stage strip's CPU time
// as a share of the peer chain's (the figure to hold against its goal),
// `with_pitch_over_peer` the same with the pitch corrector added.
void BM_EveryStageBesidePeer (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    PeerChain peers (rate, blockSize);
    if (peers.missing().isNotEmpty())
    {
        state.SkipWithError (("peer plug-in not available: " + peers.missing()).toRawUTF8());
        return;
    }
    Strip withPitch (blockSize, Stages::everyWithPitch), withoutPitch (blockSize, Stages::everyWithoutPitch);
    const auto source = programme (blockSize);
    juce::AudioBuffer<float> work (2, blockSize);
    juce::MidiBuffer midi;
    double with = 0.0, without = 0.0, theirs = 0.0;

    for (auto _ : state)
    {
        with += timeOneBlock (source, work, midi, [&] (auto& buffer, auto& m) { withPitch.processor.processBlock (buffer, m); });
        without += timeOneBlock (source, work, midi, [&] (auto& buffer, auto& m) { withoutPitch.processor.processBlock (buffer, m); });
        theirs += timeOneBlock (source, work, midi, [&] (auto& buffer, auto& m) { peers.process (buffer, m); });
    }

    const double audio = (double) state.iterations() * blockSize / rate;
    state.counters["without_pitch_over_peer"] = without / theirs;
    state.counters["with_pitch_over_peer"] = with / theirs;
    state.counters["x_realtime_without_pitch"] = audio / without;
    state.counters["x_realtime_with_pitch"] = audio / with;
    state.counters["peer_x_realtime"] = audio / theirs;
}
} // namespace

BENCHMARK_TEMPLATE (BM_ChannelStrip, Stages::everyWithPitch)->Name ("BM_ChannelStripEveryStageWithPitch")->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK_TEMPLATE (BM_ChannelStrip, Stages::everyWithoutPitch)->Name ("BM_ChannelStripEveryStageWithoutPitch")->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK_TEMPLATE (BM_ChannelStrip, Stages::typical)->Name ("BM_ChannelStripTypical")->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_PeerLv2Chain)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_EveryStageBesidePeer)->Arg (64)->Arg (512)->Arg (4096);
