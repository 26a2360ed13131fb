// One instance's prepareToPlay, as a host calls it for every track when a
// session opens: with every stage off (a fresh track) and with every stage on,
// the pitch corrector included, whose shifter warms up at each prepare.
//
// Times are the thread's CPU time per prepare. The first prepare of the run
// at a format also measures the shifter's delay for the process; the
// iterations after it show what each further track costs.
#include "processor/QuentaAudioProcessor.h"
#include "support/FullStrip.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

void prepareRepeatedly (benchmark::State& state, QuentaAudioProcessor& processor)
{
    for (auto _ : state)
    {
        processor.prepareToPlay (rate, blockSize);
        benchmark::ClobberMemory();
    }
    state.counters["pitch_warm"] = processor.render().stages.pitchCorrector.isWarm() ? 1.0 : 0.0;
}
} // namespace

static void BM_PrepareEveryStageOff (benchmark::State& state)
{
    QuentaAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    prepareRepeatedly (state, processor);
}

static void BM_PrepareEveryStageOn (benchmark::State& state)
{
    QuentaAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    quenta::test::switchEveryStageOn (processor, rate, blockSize, false);
    prepareRepeatedly (state, processor);
}

BENCHMARK (BM_PrepareEveryStageOff)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PrepareEveryStageOn)->Unit (benchmark::kMillisecond);
