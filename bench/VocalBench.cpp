// The vocal stages: the clean-up, the pitch corrector with the library's
// shifter and its parts (detection and FIFOs behind a delay-only shifter, the
// shifter on its own), and a vocal strip with both switched on.
//
// Counters as in ChannelStripBench: `x_realtime` is seconds of stereo audio
// processed per second of CPU on one core.
#include "chain/LiveShifter.h"
#include "chain/PitchCorrector.h"
#include "chain/VocalCleanup.h"
#include "processor/QuentaAudioProcessor.h"
#include "support/DelayOnlyShifter.h"
#include "support/FullStrip.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double rate = 48000.0;

// A sung-like line: a 220 Hz tone with harmonics, gliding by a semitone and
// back every second, over a little noise.
juce::AudioBuffer<float> voice (int length)
{
    juce::AudioBuffer<float> source (2, length);
    juce::Random random (3);
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const auto hz = 220.0 * std::pow (2.0, std::sin (juce::MathConstants<double>::twoPi * i / rate) / 12.0);
        phase += juce::MathConstants<double>::twoPi * hz / rate;
        const auto x = 0.3 * std::sin (phase) + 0.12 * std::sin (2.0 * phase) + 0.05 * std::sin (3.0 * phase);
        for (int ch = 0; ch < 2; ++ch)
            source.setSample (ch, i, (float) x + 0.003f * (random.nextFloat() * 2.0f - 1.0f));
    }
    return source;
}

// Runs `process` over consecutive blocks of the voice, a second of it round
// and round, so the detection follows a moving pitch.
template <typename Process>
void runVoice (benchmark::State& state, Process&& process)
{
    const auto blockSize = (int) state.range (0);
    const auto source = voice ((int) rate);
    juce::AudioBuffer<float> work (2, blockSize);
    juce::dsp::AudioBlock<float> block (work);
    juce::ScopedNoDenormals noDenormals;
    int position = 0;

    for (auto _ : state)
    {
        if (position + blockSize > source.getNumSamples())
            position = 0;
        for (int ch = 0; ch < 2; ++ch)
            work.copyFrom (ch, 0, source, ch, position, blockSize);
        position += blockSize;

        process (block);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["x_realtime"] = benchmark::Counter ((double) blockSize / rate, benchmark::Counter::kIsIterationInvariantRate);
}

juce::dsp::ProcessSpec spec (int blockSize)
{
    return { rate, (juce::uint32) blockSize, 2 };
}

// The gentle mode's detection (the whole ring every 512 samples) into C major.
void correctIntoCMajor (PitchCorrector& corrector)
{
    corrector.settings.update ([&] (auto& s) {
        s.window = corrector.getRingSize();
        s.hop = 512;
        s.smoothing = (float) std::exp (-1.0 / (0.04 * rate));
        s.keyMask = 0x0AB5;
    });
}
} // namespace

static void BM_VocalCleanup (benchmark::State& state)
{
    VocalCleanup cleanup;
    cleanup.prepare (spec ((int) state.range (0)));
    runVoice (state, [&] (const auto& block) { cleanup.process (block); });
}

// The second argument is the track's channel count: a mono track is
// shifted once for both channels.
static void BM_PitchCorrector (benchmark::State& state)
{
    PitchCorrector corrector;
    corrector.prepare (spec ((int) state.range (0)), (int) state.range (1));
    corrector.warmUp();
    correctIntoCMajor (corrector);
    state.SetLabel (liveShifterImplementation());
    runVoice (state, [&] (const auto& block) { corrector.process (block); });
}

static void BM_PitchDetectionAndFifos (benchmark::State& state)
{
    quenta::test::ShifterProbe probe;
    PitchCorrector corrector;
    corrector.setShifterFactory (quenta::test::DelayOnlyShifter::factory (probe));
    corrector.prepare (spec ((int) state.range (0)));
    corrector.warmUp();
    correctIntoCMajor (corrector);
    runVoice (state, [&] (const auto& block) { corrector.process (block); });
}

static void BM_LiveShifter (benchmark::State& state)
{
    auto shifter = makeLiveShifter ((int) rate, 2, LiveShifter::formantPreserved);
    shifter->warmUp();
    const auto blockSize = shifter->getBlockSize();
    juce::AudioBuffer<float> out (2, blockSize);
    state.SetLabel (liveShifterImplementation());
    double scale = 1.0;

    runVoice (state, [&] (const auto& block) {
        // A new scale every block, as while a correction glides.
        scale = scale > 1.03 ? 0.97 : scale + 0.0004;
        shifter->setPitchScale (scale);
        for (size_t start = 0; start + (size_t) blockSize <= block.getNumSamples(); start += (size_t) blockSize)
        {
            const float* in[] { block.getChannelPointer (0) + start, block.getChannelPointer (1) + start };
            shifter->shift (in, out.getArrayOfWritePointers());
        }
    });
}

static void BM_ChannelStripVocal (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    QuentaAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    quenta::test::switchTypicalStageSetOn (processor);
    processor.render().stages.vocalCleanup.enabled = true;
    correctIntoCMajor (processor.render().stages.pitchCorrector);
    processor.render().channelStrip.setPitchActive (true);
    processor.referenceCapture.clear();

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    runVoice (state, [&] (const auto& block) {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, block.getChannelPointer ((size_t) ch), blockSize);
        processor.processBlock (buffer, midi);
    });
}

BENCHMARK (BM_VocalCleanup)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_PitchCorrector)->Args ({ 64, 2 })->Args ({ 512, 2 })->Args ({ 4096, 2 })->Args ({ 512, 1 });
BENCHMARK (BM_PitchDetectionAndFifos)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (BM_LiveShifter)->Arg (256)->Arg (512)->Arg (4096);
BENCHMARK (BM_ChannelStripVocal)->Arg (64)->Arg (512)->Arg (4096);
