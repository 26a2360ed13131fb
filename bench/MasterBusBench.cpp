// The master bus against real time: the whole instance in Master Bus mode
// with every stage of its chain acting, and its two own stages alone.
//
// Counters, by the thread's CPU time: `x_realtime` is seconds of audio
// processed per second of CPU; `ns_per_sample` is nanoseconds per stereo
// sample.
#include "chain/HighBandCompressor.h"
#include "perf/Clocks.h"
#include "chain/LoudnessNormaliser.h"
#include "processor/QuentaAudioProcessor.h"
#include "support/FullStrip.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 48000.0;

// A loud, dense mix: noise with a low tone, enough to keep the glue and the
// high-band compressor working and the normaliser's true-peak gain busy.
juce::AudioBuffer<float> busProgramme (int blockSize)
{
    juce::AudioBuffer<float> source (2, blockSize);
    juce::Random random (5);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            source.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f) + 0.4f * std::sin (0.01f * (float) i));
    return source;
}

template <typename Process>
void timeAgainstRealTime (benchmark::State& state, Process&& process)
{
    const int blockSize = (int) state.range (0);
    const auto source = busProgramme (blockSize);
    juce::AudioBuffer<float> work (2, blockSize);
    juce::ScopedNoDenormals noDenormals;

    const double start = quenta::bench::threadCpuSeconds();
    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::copy (work.getWritePointer (ch), source.getReadPointer (ch), blockSize);
        process (work);
        benchmark::DoNotOptimize (work.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    const double seconds = quenta::bench::threadCpuSeconds() - start;

    const auto samples = (double) state.iterations() * blockSize;
    state.counters["x_realtime"] = samples / rate / seconds;
    state.counters["ns_per_sample"] = seconds / samples * 1.0e9;
}
} // namespace

static void BM_MasterBusEveryStage (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    QuentaAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    quenta::test::switchEveryMasterStageOn (processor);
    juce::MidiBuffer midi;

    timeAgainstRealTime (state, [&] (juce::AudioBuffer<float>& buffer) { processor.processBlock (buffer, midi); });
}

static void BM_HighBandCompressor (benchmark::State& state)
{
    HighBandCompressor stage;
    stage.publish ({ true, 5000.0f, -40.0f, 3.0f });
    stage.prepare ({ rate, (juce::uint32) state.range (0), 2 });

    timeAgainstRealTime (state, [&] (juce::AudioBuffer<float>& buffer) { stage.process (juce::dsp::AudioBlock<float> (buffer)); });
}

static void BM_LoudnessNormaliser (benchmark::State& state)
{
    LoudnessNormaliser stage;
    stage.settings.publish ({ true, -14.0f, 4.0f, 0.891f });
    stage.prepare ({ rate, (juce::uint32) state.range (0), 2 });

    timeAgainstRealTime (state, [&] (juce::AudioBuffer<float>& buffer) { stage.process (juce::dsp::AudioBlock<float> (buffer)); });
}

BENCHMARK (BM_MasterBusEveryStage)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_HighBandCompressor)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_LoudnessNormaliser)->Arg (64)->Arg (512)->Arg (4096);
