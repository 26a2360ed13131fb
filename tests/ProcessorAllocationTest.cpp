// The render thread never allocates: the whole processor, every stage on,
// blocks of 1 to 4096 samples, after prepare, and the host's bypass in and
// out of it.
#include "support/AllocationCounter.h"
#include "support/FullStrip.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using quenta::test::AllocationCounter;
using quenta::test::ProcessorHarness;

// Twelve block sizes are run twice at three rates and four variants. The allocation counts of all
// 24 blocks in a run are summed, so one allocating block anywhere fails that rate and variant.
TEST (ProcessorAllocation, ProcessBlockNeverAllocatesAfterPrepare)
{
    // Sizes of 1 and odd, non-power-of-two lengths sit beside both sides of 512, and the largest,
    // 4096, equals the maximum passed to the harness and to switchEveryStageOn.
    const int blockSizes[] { 1, 2, 3, 17, 64, 100, 511, 512, 1024, 2000, 4095, 4096 };

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        // Variant 0 switches every stage on, 1 does the same with true passed to
        // switchEveryStageOn, 2 adds the master stages, and 3 marks the instrument unknown.
        for (int variant = 0; variant < 4; ++variant)
        {
            ProcessorHarness h (rate, 4096);
            quenta::test::switchEveryStageOn (h.processor, rate, 4096, variant == 1);
            h.playHead.hasPosition = true;
            h.playHead.bpm = 100.0;
            if (variant == 2)
                quenta::test::switchEveryMasterStageOn (h.processor);
            if (variant == 3)
                h.processor.readouts().instrumentUnknown = true;

            juce::AudioBuffer<float> block (2, 4096);
            juce::MidiBuffer midi;
            juce::Random random (42);
            std::uint64_t allocations = 0;

            for (int pass = 0; pass < 2; ++pass)
            {
                for (int index = 0; index < (int) std::size (blockSizes); ++index)
                {
                    const int n = blockSizes[index];
                    // Passing avoidReallocating as true keeps the 4096-sample storage while the
                    // size shrinks and grows.
                    block.setSize (2, n, false, false, true);
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < n; ++i)
                            block.setSample (ch, i, (random.nextFloat() - 0.5f) * (ch == 0 ? 1.6f : 0.9f));

                    // A reset request is raised once, before the 64-sample block of the second
                    // pass, so that handling it falls inside the counted scope.
                    if (pass == 1 && n == 64)
                        h.processor.engine().resetAnalysisRequest = true;

                    // Only what is allocated from here until scope.allocations() is counted, so
                    // filling the buffer above is left out.
                    AllocationCounter::Scope scope;
                    // In the second pass, indices 0, 3, 6 and 9 go through processBlock and the
                    // rest through processBlockBypassed, so the bypass is entered and left several
                    // times.
                    if (pass == 1 && index % 3 != 0)
                        h.processor.processBlockBypassed (block, midi);
                    else
                        h.processor.processBlock (block, midi);
                    allocations += scope.allocations();
                    h.playHead.samplePosition += n;
                }
            }

            EXPECT_EQ (allocations, 0u) << rate << " Hz, variant " << variant;
            // The recorded-samples check shows the render path really fed the capture, not merely
            // that it allocated nothing.
            if (variant != 2) // the master bus records nothing
            {
                EXPECT_GT (h.processor.referenceCapture.recordedSamples(), 0);
            }
        }
    }
}
