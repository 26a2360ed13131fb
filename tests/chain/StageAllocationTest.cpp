/*
 * Checks that the test allocation counter catches every form of `new` and `delete` on the thread
 * that holds a scope and ignores other threads. It then runs each audio stage of the chain through
 * many block sizes after `prepare`, and expects no allocation or free inside processing and only
 * finite output. `AllStages` owns one instance of each stage, and `runs()` turns them into
 * `StageRun` records whose lambdas capture `this`. `blockSizes()` supplies the block lengths, and
 * the whole sweep is repeated for two prepared block sizes.
 */
#include "chain/CleanFades.h"
#include "chain/CompressorStage.h"
#include "chain/DeEsser.h"
#include "chain/EqStage.h"
#include "chain/FutzFilter.h"
#include "chain/GentleGate.h"
#include "chain/HighBandCompressor.h"
#include "chain/KickDucker.h"
#include "chain/LimiterStage.h"
#include "chain/LoudnessNormaliser.h"
#include "chain/PanLaw.h"
#include "chain/PanSweep.h"
#include "chain/PitchCorrector.h"
#include "chain/ProblemZoneSuppressor.h"
#include "chain/SaturationStage.h"
#include "chain/SendBus.h"
#include "chain/StereoStage.h"
#include "chain/TransientShaper.h"
#include "chain/VocalCleanup.h"
#include "chain/VocalRider.h"
#include "support/AllocationCounter.h"
#include "support/StageTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <new>
#include <thread>
#include <memory>
#include <vector>

using namespace quenta::test;

namespace
{
// Pointers stored here stay observable, so the compiler cannot drop the
// new/delete pairs the counter test makes.
void* volatile allocationSink = nullptr;

// Alignment of 64 is above the default `new` alignment on common platforms, so `new OverAligned()`
// goes through the C++17 aligned `operator new`, which the counter must also see.
struct alignas (64) OverAligned
{
    float values[16];
};
} // namespace

TEST (AllocationCounter, CountsEveryFormOnTheScopedThreadOnly)
{
    std::uint64_t counted = 0, freed = 0;
    {
        AllocationCounter::Scope scope;
        auto* single = new int (3);
        allocationSink = single;
        auto* array = new double[4];
        allocationSink = array;
        auto* aligned = new OverAligned();
        allocationSink = aligned;
        auto* quiet = new (std::nothrow) int (5);
        allocationSink = quiet;
        // This is read before any `delete`, so it holds only the four allocations above; the
        // deletes are then counted separately.
        counted = scope.allocations();

        delete single;
        delete[] array;
        delete aligned;
        delete quiet;
        freed = scope.deallocations();
    }

    // There are four allocations: the plain, array, over-aligned and nothrow forms each reach a
    // different `operator new` overload.
    EXPECT_EQ (counted, 4u);
    EXPECT_EQ (freed, 4u);
    // Once the scope is destroyed, counting stops for this thread.
    EXPECT_FALSE (AllocationCounter::isCountingThisThread());

    std::uint64_t fromOtherThread = 1;
    {
        AllocationCounter::Scope scope;
        // The other thread allocates and frees through the shared sink, and none of this may show
        // in this thread's scope.
        std::thread other ([] { allocationSink = new int (1); delete (int*) allocationSink; });
        // Taken after the thread is built, so whatever constructing the thread allocated here is
        // excluded from the difference.
        const auto beforeJoin = scope.allocations();
        other.join();
        // Creating the thread may allocate here; what the other thread does is not counted.
        fromOtherThread = scope.allocations() - beforeJoin;
    }
    EXPECT_EQ (fromOtherThread, 0u);
}

namespace
{
// One stage under test: how to prepare it with every part switched on, how to
// run one block, and what to change from the message thread between blocks.
struct StageRun
{
    // Printed in every failure message, so a failing stage is named.
    const char* name;
    // Prepares the stage and switches on the parts under test.
    std::function<void (const juce::dsp::ProcessSpec&)> prepare;
    std::function<void (const juce::dsp::AudioBlock<float>&)> process;
    // Takes a running block index, so each call can set different values, such as alternating with
    // `i % 2`.
    std::function<void (int)> changeSettings;
};

// Holds every stage in one object so the lambdas from `runs()` can capture `this`. The object must
// outlive those lambdas.
struct AllStages
{
    CompressorStage compressor;
    EqStage eq;
    SaturationStage saturation;
    StereoStage stereo;
    LimiterStage limiter;
    SendBus sends;
    VocalRider rider;
    ProblemZoneSuppressor suppressor;
    DeEsser deEsser;
    TransientShaper transient;
    KickDucker ducker;
    PanSweep sweep;
    PanLaw panLaw;
    FutzFilter futz;
    GentleGate gate;
    CleanFades fades;
    VocalCleanup cleanup;
    PitchCorrector corrector;
    HighBandCompressor highBand;
    LoudnessNormaliser normaliser;

    // Some stages get their settings before `prepare` (stereo, sends, high band, normaliser) and
    // others after, following how each entry is written. A no-op `changeSettings` means the stage
    // is only run, not retuned.
    std::vector<StageRun> runs()
    {
        return {
            { "CompressorStage",
              [this] (const auto& spec) { compressor.prepare (spec); compressor.settings.update ([] (auto& c) { c.thresholdDb = -30.0f; c.mix = 0.5f; c.makeupDb = 4.0f; }); },
              [this] (const auto& block) { compressor.process (block); },
              [this] (int i) { compressor.settings.update ([i] (auto& c) { c.makeupDb = (float) (i % 7); c.mix = (i % 2) ? 1.0f : 0.4f; }); } },
            { "EqStage",
              [this] (const auto& spec) { eq.prepare (spec); },
              [this] (const auto& block) { eq.process (block); },
              [this] (int i)
              {
                  // Between one and eight identical high-shelf sets, with the frequency rising
                  // with `i`; for example, i = 10 gives three sets at 2000 Hz. This vector is
                  // built before the counting scope opens, so its own allocation is not counted.
                  std::vector<BiquadCoefficients> sets (1 + (size_t) (i % 8), BiquadCoefficients::highShelf (48000.0, 1000.0 + 100.0 * i, 3.0));
                  eq.handOver (sets);
              } },
            { "SaturationStage",
              [this] (const auto& spec) { saturation.prepare (spec); saturation.settings.publish ({ true, true, true, true, 2.0f, 0.05f }); },
              [this] (const auto& block) { saturation.process (block); },
              [this] (int i) { saturation.settings.update ([i] (auto& st) { st.splitCoefficient = (i % 2) ? 0.0f : 0.05f; }); } },
            { "StereoStage",
              [this] (const auto& spec) { stereo.update ([] (auto& st) { st.monoLows = st.sideShelf = st.widthEnabled = true; st.width = 1.8f; }); stereo.prepare (spec); },
              [this] (const auto& block) { stereo.process (block); },
              [this] (int i) { stereo.update ([i] (auto& st) { st.sideShelfDb = (float) (i % 5); st.monoLowsHz = 40.0f + (float) (i % 160); }); } },
            { "LimiterStage",
              [this] (const auto& spec) { limiter.prepare (spec); },
              [this] (const auto& block) { limiter.process (block); },
              [this] (int i) { limiter.ceiling = (i % 2) ? 0.5f : 0.96605f; } },
            { "SendBus",
              [this] (const auto& spec) { sends.settings.update ([] (auto& b) { b.enabled = true; b.reverbLevel = 0.3f; b.reverb2Level = 0.2f; b.slapLevel = 0.2f; b.duckAmount = 0.5f; }); sends.prepare (spec); },
              [this] (const auto& block) { sends.processSends (block); },
              [this] (int i) { sends.settings.update ([i] (auto& b) { b.reverbRoomSize = 0.3f + 0.01f * (float) (i % 50); }); } },
            { "VocalRider",
              [this] (const auto& spec) { rider.prepare (spec); rider.settings.update ([] (auto& r) { r.enabled = true; }); },
              [this] (const auto& block) { rider.process (block); },
              [this] (int i) { rider.settings.update ([i] (auto& r) { r.targetDb = -18.0f - (float) (i % 6); }); } },
            { "ProblemZoneSuppressor",
              [this] (const auto& spec) { suppressor.prepare (spec); suppressor.amount = 1.0f; },
              [this] (const auto& block) { suppressor.process (block); },
              [this] (int i) { suppressor.amount = 0.5f + 0.1f * (float) (i % 5); } },
            { "DeEsser",
              [this] (const auto& spec) { deEsser.prepare (spec); deEsser.settings.update ([] (auto& d) { d.active = true; d.thresholdDb = -40.0f; }); },
              [this] (const auto& block) { deEsser.process (block); },
              [this] (int i) { deEsser.settings.update ([i] (auto& d) { d.frequencyHz = 5000.0f + 100.0f * (float) (i % 20); }); } },
            { "TransientShaper",
              [this] (const auto& spec) { transient.prepare (spec); transient.settings.publish ({ true, 60.0f }); },
              [this] (const auto& block) { transient.process (block); },
              [] (int) {} },
            { "KickDucker",
              [this] (const auto& spec) { ducker.prepare (spec); ducker.settings.update ([] (auto& k) { k.enabled = true; }); },
              [this] (const auto& block) { ducker.process (block, 0.1f); },
              [this] (int i) { ducker.settings.update ([i] (auto& k) { k.crossoverHz = 80.0f + (float) (i % 80); }); } },
            { "PanSweep",
              [this] (const auto& spec) { sweep.prepare (spec); },
              [this] (const auto& block) { sweep.process (block); },
              [] (int) {} },
            { "PanLaw",
              [this] (const auto& spec) { panLaw.prepare (spec); },
              [this] (const auto& block) { panLaw.process (block, 0.3f); },
              [] (int) {} },
            { "FutzFilter",
              [this] (const auto& spec) { futz.prepare (spec); },
              [this] (const auto& block) { futz.process (block, 1.0f, true); },
              [] (int) {} },
            { "GentleGate",
              [this] (const auto& spec) { gate.prepare (spec); },
              [this] (const auto& block) { gate.process (block, -40.0f); },
              [] (int) {} },
            { "CleanFades",
              [this] (const auto& spec) { fades.prepare (spec); },
              [this] (const auto& block) { fades.process (block, -40.0f); },
              [] (int) {} },
            { "VocalCleanup",
              [this] (const auto& spec) { cleanup.prepare (spec); cleanup.settings.update ([] (auto& c) { c.floorGain = 0.1f; c.levelStrength = 1.0f; c.levelCeilingDb = -6.0f; }); },
              [this] (const auto& block) { cleanup.process (block); },
              [this] (int i) { cleanup.settings.update ([i] (auto& c) { c.demudHz = 200.0f + 10.0f * (float) (i % 30); c.demudDb = (float) (i % 5); }); } },
            // With the library's shifter, its pitch scale moving with every
            // detection across the whole range it can be asked for.
            { "PitchCorrector",
              [this] (const auto& spec) { corrector.prepare (spec); corrector.warmUp(); corrector.settings.update ([] (auto& p) { p.hop = 128; p.window = 720; }); },
              [this] (const auto& block) { corrector.process (block); },
              [this] (int i) { corrector.settings.update ([i] (auto& p) { p.keyMask = (i % 3) ? 1 : 0x0AB5; p.humanize = (float) (i % 4) / 4.0f; p.formantOption = (i % 2) ? LiveShifter::formantShifted : LiveShifter::formantPreserved; }); } },
            { "HighBandCompressor",
              [this] (const auto& spec) { highBand.publish ({ true, 5000.0f, -40.0f, 3.0f }); highBand.prepare (spec); },
              [this] (const auto& block) { highBand.process (block); },
              // Crossovers move, and the switch goes off and on so the fade runs too.
              [this] (int i) { highBand.publish ({ i % 9 != 4, 3000.0f + 100.0f * (float) (i % 30), -40.0f, 3.0f }); } },
            { "LoudnessNormaliser",
              [this] (const auto& spec) { normaliser.settings.publish ({ true, -14.0f, 4.0f, 0.891f }); normaliser.prepare (spec); },
              [this] (const auto& block) { normaliser.process (block); normaliser.processDelayOnly (block); },
              [this] (int i) { normaliser.settings.update ([i] (auto& n) { n.targetLufs = -14.0f + (float) (i % 5); }); } },
        };
    }
};

// Every length from 1 to 64, then sizes on, below and between powers of two, plus odd sizes, up to
// 4096. That makes 80 sizes, and the largest equals the buffer length used below.
std::vector<int> blockSizes()
{
    std::vector<int> sizes;
    for (int n = 1; n <= 64; ++n)
        sizes.push_back (n);
    for (int n : { 97, 127, 128, 255, 256, 333, 511, 512, 1000, 1023, 1024, 2047, 2048, 3001, 4095, 4096 })
        sizes.push_back (n);
    return sizes;
}
} // namespace

TEST (StageAllocation, NoStageAllocatesOnTheRenderThreadAfterPrepare)
{
    // The counter sees a framework buffer growing (it allocates with malloc).
    if (AllocationCounter::countsCAllocations())
    {
        // Growing from 16 to 8192 samples must allocate. Seeing it counted shows the zero
        // expectations below are not met merely because malloc goes uncounted. This check only
        // runs when the counter reports that it counts C allocations.
        juce::AudioBuffer<float> grows (2, 16);
        std::uint64_t counted = 0;
        {
            AllocationCounter::Scope scope;
            grows.setSize (2, 8192);
            counted = scope.allocations();
        }
        // If this fails, the counter cannot see framework buffers, and the rest of the test would
        // prove nothing.
        ASSERT_GT (counted, 0u);
    }

    // Prepared for 4096-sample blocks, and once for 256 so that longer blocks
    // take the sliced paths.
    for (const auto preparedBlock : { 4096, 256 })
    {
        // A fresh set of stages for each prepared size, so state from the 4096 pass does not carry
        // into the 256 pass.
        auto stages = std::make_unique<AllStages>();
        // 48 kHz, stereo. With 256, any block longer than 256 samples exceeds the prepared size.
        const auto spec = stageSpec (48000.0, preparedBlock, 2);
        const auto sizes = blockSizes();

        // Sized for the longest block in `blockSizes()`, so every block fits.
        juce::AudioBuffer<float> buffer (2, 4096);

        for (auto& run : stages->runs())
        {
            // Called outside any scope, so allocating during `prepare` is allowed.
            run.prepare (spec);
            std::uint64_t allocations = 0, frees = 0;
            // `changeIndex` also seeds the noise, so each block gets different program.
            int changeIndex = 0, nonFiniteBlocks = 0;

            for (const auto n : sizes)
            {
                // Each block is fresh program: fed back in place, a boosting
                // stage would grow it past the float range, and the next stage
                // (the pitch shifter among them) would be fed infinities and NaN
                // that no render path can hand it.
                fillNoise (buffer, 0.9f, 11 + changeIndex);

                // Settings move between blocks, as the rule engine's tick does.
                run.changeSettings (changeIndex++);
                // Wraps the first `n` samples of both channels in place. The stage writes straight
                // into `buffer`, which the finiteness check then reads.
                juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, (size_t) n);

                // Opened after `changeSettings`, so only the two `process` calls are measured; a
                // settings update may allocate on its own side.
                AllocationCounter::Scope scope;
                run.process (block);
                // The same stage is run again on a one-channel view of channel 0, without a new
                // `prepare`, so the mono path is held to the same rule.
                run.process (block.getSingleChannelBlock (0));
                allocations += scope.allocations();
                frees += scope.deallocations();

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        if (! std::isfinite (buffer.getSample (ch, i)))
                        {
                            ++nonFiniteBlocks;
                            // Ends the outer loop along with the `break`, so a block with several
                            // bad samples counts once.
                            ch = 2;
                            break;
                        }
            }

            // The count is summed over all 80 sizes and both calls per block, so any single
            // allocation fails the stage.
            EXPECT_EQ (allocations, 0u) << run.name << " prepared for " << preparedBlock;
            EXPECT_EQ (frees, 0u) << run.name << " prepared for " << preparedBlock;
            EXPECT_EQ (nonFiniteBlocks, 0) << run.name << " prepared for " << preparedBlock << " turned finite program into NaN or infinity";
        }
    }
}
