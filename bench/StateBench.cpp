// What a session costs around its audio: the reference analysis of the
// longest capture (120 s of stereo, on its background thread), and one
// instance's save and restore, which a host runs for every track as it saves
// or opens a session.
//
// Times are the thread's CPU time per call.
#include "processor/QuentaAudioProcessor.h"
#include "rules/ReferenceAnalysis.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

// A song's worth of a bass line and a bright part, moving apart in the stereo field.
juce::AudioBuffer<float> longestCapture()
{
    const int n = (int) (120.0 * rate);
    juce::AudioBuffer<float> audio (2, n);
    for (int i = 0; i < n; ++i)
    {
        const double t = (double) i / rate;
        const double bass = 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t);
        const double top = 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 3520.0 * t) * std::sin (0.5 * t);
        audio.setSample (0, i, (float) (bass + top));
        audio.setSample (1, i, (float) (bass - top));
    }
    return audio;
}
} // namespace

static void BM_ReferenceAnalysis120sStereo (benchmark::State& state)
{
    const auto audio = longestCapture();
    for (auto _ : state)
    {
        const auto analysis = analyseReferenceAudio (audio, rate);
        auto text = buildReferenceRulebook (*analysis, "Reference Match");
        benchmark::DoNotOptimize (text);
    }
}

static void BM_SaveState (benchmark::State& state)
{
    QuentaAudioProcessor processor;
    for (auto _ : state)
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        benchmark::DoNotOptimize (blob.getData());
    }
}

static void BM_RestoreState (benchmark::State& state)
{
    QuentaAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, 512);
    processor.render().songMap.restore ({ -14.5f, 42.0f, -52.25f, 71.5f, 18.75f });
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    for (auto _ : state)
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
}

BENCHMARK (BM_ReferenceAnalysis120sStereo)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SaveState)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RestoreState)->Unit (benchmark::kMicrosecond);
