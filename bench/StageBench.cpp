/*
 * Each benchmark passes runStage a stage type, a setup lambda that prepares the stage and switches
 * its parts on, and a process lambda that runs it on one block. runStage builds one stage per run
 * and calls setup once, outside the timed loop. Each timed iteration then refills the work buffer
 * from seeded noise and calls process. The same stage instance handles every iteration, so
 * anything it carries from block to block carries over. All benchmarks run at 64, 512 and 4096
 * samples, which arrive as state.range (0) and size both the spec and the buffers.
 */
#include "chain/CleanFades.h"
#include "chain/CompressorStage.h"
#include "chain/DeEsser.h"
#include "chain/EqStage.h"
#include "chain/FutzFilter.h"
#include "chain/GentleGate.h"
#include "chain/KickDucker.h"
#include "chain/LimiterStage.h"
#include "chain/PanLaw.h"
#include "chain/PanSweep.h"
#include "chain/ProblemZoneSuppressor.h"
#include "chain/SaturationStage.h"
#include "chain/SendBus.h"
#include "chain/StereoStage.h"
#include "chain/TransientShaper.h"
#include "chain/VocalRider.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

// Cost of each built-in stage per stereo sample at 48 kHz, with every part of
// the stage switched on. Each iteration copies a fixed noise block into the
// work buffer first (see BM_BlockCopy for that share).
namespace
{
constexpr double benchRate = 48000.0;

// Two channels at 48 kHz, with maximumBlockSize equal to the block every iteration passes, so no
// stage is handed more samples than it was prepared for.
juce::dsp::ProcessSpec benchSpec (int blockSize)
{
    return { benchRate, (juce::uint32) blockSize, 2 };
}

// Seed 42 gives the same noise on every run and to every stage, so their figures compare. Samples
// are uniform in [-0.5, 0.5): nextFloat 0.75 gives 0.75 × 2 − 1 = 0.5, halved to 0.25.
juce::AudioBuffer<float> benchNoise (int blockSize)
{
    juce::AudioBuffer<float> source (2, blockSize);
    juce::Random random (42);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            source.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

    return source;
}

// Stage must be default-constructible. Setup runs once before the loop, so preparing and
// configuring stay out of the figures, and process gets the same block view on every iteration.
template <typename Stage, typename Setup, typename Process>
void runStage (benchmark::State& state, Setup&& setup, Process&& process)
{
    const auto blockSize = (int) state.range (0);
    auto stage = std::make_unique<Stage>();
    setup (*stage, benchSpec (blockSize));

    const auto source = benchNoise (blockSize);
    juce::AudioBuffer<float> work (2, blockSize);
    // The block wraps work's channel pointers, so the copies into work at the top of each
    // iteration are what the stage processes.
    juce::dsp::AudioBlock<float> block (work);
    // Flushing denormals to zero for this scope keeps decaying filter and envelope tails from
    // slowing later iterations.
    juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        // Restoring the noise before every call keeps the input fixed. Without it, each stage
        // would process its own previous output, and any gain it applies would compound from one
        // iteration to the next.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::copy (work.getWritePointer (ch), source.getReadPointer (ch), blockSize);

        process (*stage, block);
        benchmark::DoNotOptimize (work.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    // kIsRate divides the sample count by the elapsed time, and kInvert turns that rate into time
    // per stereo sample. For example, 1000 iterations of 512 samples in 0.0256 s give 512000 /
    // 0.0256 = 2e7 samples a second, inverted to 5e-8 s, or 50 ns.
    state.counters["ns_per_stereo_sample"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Placeholder for BM_BlockCopy: make_unique builds it and the empty lambdas ignore it, leaving
// only the copy and the optimisation guards in the loop.
struct NoStage {};
} // namespace

static void BM_BlockCopy (benchmark::State& state)
{
    // Subtract this from a stage's figure at the same block size to get what the stage alone
    // costs.
    runStage<NoStage> (state, [] (auto&, const auto&) {}, [] (auto&, const auto&) {});
}

static void BM_CompressorStage (benchmark::State& state)
{
    runStage<CompressorStage> (state,
        [] (CompressorStage& s, const auto& spec)
        {
            s.prepare (spec);
            s.settings.update ([] (auto& c) { c.thresholdDb = -30.0f; c.ratio = 4.0f; c.mix = 0.5f; c.makeupDb = 4.0f; });
        },
        [] (CompressorStage& s, const auto& block) { s.process (block); });
}

static void BM_EqStage (benchmark::State& state)
{
    runStage<EqStage> (state,
        [] (EqStage& s, const auto& spec)
        {
            s.prepare (spec);
            s.handOver (std::vector<BiquadCoefficients> (8, BiquadCoefficients::highShelf (benchRate, 3000.0, 2.0)));
        },
        [] (EqStage& s, const auto& block) { s.process (block); });
}

static void BM_SaturationStage (benchmark::State& state)
{
    runStage<SaturationStage> (state,
        [] (SaturationStage& s, const auto& spec)
        {
            s.prepare (spec);
            // These values are assigned by position, following the field order of the settings
            // type. Reordering fields of the same type there would change what this switches on
            // without a compile error.
            s.settings.publish ({ true, true, true, true, 2.0f, 0.05f });
        },
        [] (SaturationStage& s, const auto& block) { s.process (block); });
}

static void BM_StereoStage (benchmark::State& state)
{
    runStage<StereoStage> (state,
        [] (StereoStage& s, const auto& spec)
        {
            s.update ([] (auto& st) { st.monoLows = st.sideShelf = st.widthEnabled = true; st.width = 1.5f; });
            s.prepare (spec);
        },
        [] (StereoStage& s, const auto& block) { s.process (block); });
}

static void BM_LimiterStage (benchmark::State& state)
{
    runStage<LimiterStage> (state,
        [] (LimiterStage& s, const auto& spec) { s.prepare (spec); s.ceiling = 0.3f; },
        [] (LimiterStage& s, const auto& block) { s.process (block); });
}

static void BM_SendBus (benchmark::State& state)
{
    runStage<SendBus> (state,
        [] (SendBus& s, const auto& spec)
        {
            s.settings.update ([] (auto& b) {
                b.enabled = true;
                b.reverbLevel = 0.3f;
                b.reverb2Level = 0.2f;
                b.slapLevel = 0.2f;
                b.duckAmount = 0.5f;
            });
            s.prepare (spec);
        },
        [] (SendBus& s, const auto& block) { s.processSends (block); });
}

static void BM_VocalRider (benchmark::State& state)
{
    runStage<VocalRider> (state,
        [] (VocalRider& s, const auto& spec) { s.prepare (spec); s.settings.update ([] (auto& r) { r.enabled = true; }); },
        [] (VocalRider& s, const auto& block) { s.process (block); });
}

static void BM_ProblemZoneSuppressor (benchmark::State& state)
{
    runStage<ProblemZoneSuppressor> (state,
        [] (ProblemZoneSuppressor& s, const auto& spec) { s.prepare (spec); s.amount = 1.0f; },
        [] (ProblemZoneSuppressor& s, const auto& block) { s.process (block); });
}

static void BM_DeEsser (benchmark::State& state)
{
    runStage<DeEsser> (state,
        [] (DeEsser& s, const auto& spec) { s.prepare (spec); s.settings.update ([] (auto& d) { d.active = true; d.thresholdDb = -40.0f; }); },
        [] (DeEsser& s, const auto& block) { s.process (block); });
}

static void BM_TransientShaper (benchmark::State& state)
{
    runStage<TransientShaper> (state,
        [] (TransientShaper& s, const auto& spec) { s.prepare (spec); s.settings.publish ({ true, 50.0f }); },
        [] (TransientShaper& s, const auto& block) { s.process (block); });
}

static void BM_KickDucker (benchmark::State& state)
{
    runStage<KickDucker> (state,
        [] (KickDucker& s, const auto& spec) { s.prepare (spec); s.settings.update ([] (auto& k) { k.enabled = true; }); },
        [] (KickDucker& s, const auto& block) { s.process (block, 0.1f); });
}

static void BM_PanSweep (benchmark::State& state)
{
    runStage<PanSweep> (state,
        [] (PanSweep& s, const auto& spec) { s.prepare (spec); },
        [] (PanSweep& s, const auto& block) { s.process (block); });
}

// The mutable flip lives in the lambda object, which runStage calls on every iteration, so its
// value persists. The first call turns false into true and passes 0.5; the second passes −0.5.
static void BM_PanLaw (benchmark::State& state)
{
    // Alternating targets keep the 50 ms ramp running.
    runStage<PanLaw> (state,
        [] (PanLaw& s, const auto& spec) { s.prepare (spec); },
        [flip = false] (PanLaw& s, const auto& block) mutable { s.process (block, (flip = ! flip) ? 0.5f : -0.5f); });
}

static void BM_FutzFilter (benchmark::State& state)
{
    runStage<FutzFilter> (state,
        [] (FutzFilter& s, const auto& spec) { s.prepare (spec); },
        [] (FutzFilter& s, const auto& block) { s.process (block, 1.0f, false); });
}

static void BM_GentleGate (benchmark::State& state)
{
    runStage<GentleGate> (state,
        [] (GentleGate& s, const auto& spec) { s.prepare (spec); },
        [] (GentleGate& s, const auto& block) { s.process (block, -40.0f); });
}

static void BM_CleanFades (benchmark::State& state)
{
    runStage<CleanFades> (state,
        [] (CleanFades& s, const auto& spec) { s.prepare (spec); },
        [] (CleanFades& s, const auto& block) { s.process (block, -40.0f); });
}

BENCHMARK (BM_BlockCopy)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_CompressorStage)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_EqStage)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_SaturationStage)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_StereoStage)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_LimiterStage)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_SendBus)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_VocalRider)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_ProblemZoneSuppressor)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_DeEsser)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_TransientShaper)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_KickDucker)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_PanSweep)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_PanLaw)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_FutzFilter)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_GentleGate)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_CleanFades)->Arg (64)->Arg (512)->Arg (4096);
