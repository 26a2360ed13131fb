// The render thread never allocates: the whole processor, every stage on,
// blocks of 1 to 4096 samples, after prepare.
#include "rules/EqBandApplier.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using quenta::test::AllocationCounter;
using quenta::test::ProcessorHarness;

namespace
{
void switchEverythingOn (ProcessorHarness& h, bool panSweep)
{
    auto& p = h.processor;
    auto& s = p.stages;
    for (auto* id : { "rider", "autoRideOn", "polarityFlip", "gentleGate", "cleanFades", "fxFutzMega" })
        h.setParameter (id, 1.0f);
    h.setParameter ("panSweep", panSweep ? 1.0f : 0.0f);
    h.setParameter ("autoRide", 2.0f);
    h.setParameter ("fxFutz", 0.5f);
    h.setParameter ("fxFutzSection", 1.0f);
    h.setParameter ("trimPan", 30.0f);

    EqBand cut { "cut", 300.0, -3.0, 1.2 };
    EqBand air { "air", 9000.0, 2.0, 0.7 };
    EqBand hpf { "hpf", 60.0, 0.0, 0.0, 12.0 };
    applyEqBands (s.eq, { hpf, cut, air });

    s.vocalRider.enabled = true;
    s.suppressor.amount = 0.7f;
    s.deEsser.active = true;
    s.deEsser.frequencyHz = 6000.0f;
    s.deEsser.dirty = true;
    s.mainCompressor.enabled = true;
    s.mainCompressor.ratio = 4.0f;
    s.mainCompressor.mix = 0.6f;
    s.mainCompressor.makeupDb = 2.0f;
    s.mainCompressor.dirty = true;
    s.secondCompressor.enabled = true;
    s.transientShaper.enabled = true;
    s.saturation.enabled = true;
    s.saturation.tape = true;
    s.saturation.tube = true;
    s.saturation.console = true;
    s.saturation.drive = 6.0f;
    s.saturation.splitCoefficient = 0.2f;
    s.stereo.monoLows = true;
    s.stereo.setMonoLowsHz (120.0f);
    s.stereo.sideShelf = true;
    s.stereo.makeHighShelf();
    s.stereo.widthEnabled = true;
    s.stereo.width = 1.3f;
    s.kickDucker.enabled = true;
    p.channelStrip.duckUnderKick = true;
    p.channelStrip.isKickSource = true;
    s.sends.enabled = true;
    s.sends.reverbLevel = 0.3f;
    s.sends.reverb2Level = 0.2f;
    s.sends.slapLevel = 0.2f;
    s.sends.duckAmount = 0.5f;
    s.sends.dirty = true;
    p.channelStrip.fileGainDb = -2.0f;
    p.channelStrip.faderDb = 1.5f;

    // Every feed and the capture on: their storage is reserved on the message thread.
    p.whisperEngine->ring.allocate (48000);
    p.clapEngine->ring.allocate (48000);
    p.feedWhisper = true;
    p.feedClap = true;
    p.referenceCapture.begin (h.sampleRate, 4096);
    h.playHead.hasPosition = true;
    h.playHead.bpm = 100.0;
}
} // namespace

TEST (ProcessorAllocation, ProcessBlockNeverAllocatesAfterPrepare)
{
    const int blockSizes[] { 1, 2, 3, 17, 64, 100, 511, 512, 1024, 2000, 4095, 4096 };

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (int variant = 0; variant < 4; ++variant)
        {
            ProcessorHarness h (rate, 4096);
            switchEverythingOn (h, variant == 1);
            if (variant == 2)
                h.setParameter ("mode", 1.0f);
            if (variant == 3)
                h.processor.instrumentUnknown = true;

            // A settled map switches the gate and the fades on.
            h.processor.songMap.mapSettled = true;
            h.processor.songMap.mapFloorDb = -60.0f;
            h.processor.songMap.mapActivePercent = 60.0f;

            juce::AudioBuffer<float> block (2, 4096);
            juce::MidiBuffer midi;
            juce::Random random (42);
            std::uint64_t allocations = 0;

            for (int pass = 0; pass < 2; ++pass)
            {
                for (int n : blockSizes)
                {
                    block.setSize (2, n, false, false, true);
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < n; ++i)
                            block.setSample (ch, i, (random.nextFloat() - 0.5f) * (ch == 0 ? 1.6f : 0.9f));

                    if (pass == 1 && n == 64)
                        h.processor.resetAnalysisRequest = true;

                    AllocationCounter::Scope scope;
                    h.processor.processBlock (block, midi);
                    allocations += scope.allocations();
                    h.playHead.samplePosition += n;
                }
            }

            EXPECT_EQ (allocations, 0u) << rate << " Hz, variant " << variant;
            if (variant != 2) // the master bus records nothing
                EXPECT_GT (h.processor.referenceCapture.recordedSamples(), 0);
        }
    }
}
