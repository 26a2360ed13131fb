// The rule engine's half-second tick of one instance, in a session of a few
// tracks that have been playing: what the offline renderer pays between two
// stretches for every track, on one thread. The tick runs once with no
// rulebook (a fresh install) and once with the full sample engineer, whose
// every section the decisions read.
#include "processor/QuentaAudioProcessor.h"
#include "rules/RulebookFile.h"
#include "support/Programme.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
void runTicks (benchmark::State& state, const juce::String& style)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    const auto source = quenta::bench::programme (blockSize * 47);

    std::vector<std::unique_ptr<QuentaAudioProcessor>> session;
    for (auto* name : { "Kick", "Bass", "Lead Vocal", "Keys" })
    {
        auto processor = std::make_unique<QuentaAudioProcessor>();
        juce::AudioProcessor::TrackProperties properties;
        properties.name = name;
        processor->updateTrackProperties (properties);
        if (style.isNotEmpty())
        {
            processor->loadRulebook (style);
            if (! processor->engine().rulebookLoaded)
            {
                state.SkipWithError ("the rulebook did not load");
                return;
            }
        }
        processor->setNonRealtime (true);
        processor->setRateAndBufferSizeDetails (rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
        session.push_back (std::move (processor));
    }

    // Half a second of audio and a tick for each, twice, so every instance
    // knows its instrument and has a full spectrum to look at.
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int round = 0; round < 2; ++round)
        for (auto& processor : session)
        {
            for (int b = 0; b < 47; ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    block.copyFrom (ch, 0, source, ch, b * blockSize, blockSize);
                processor->processBlock (block, midi);
            }
            processor->timerCallback();
        }

    size_t next = 0;
    for (auto _ : state)
    {
        session[next]->timerCallback();
        next = (next + 1) % session.size();
    }
}

void BM_RuleEngineTick (benchmark::State& state)
{
    runTicks (state, {});
}

void BM_RuleEngineTickFullRulebook (benchmark::State& state)
{
    const auto sample = juce::File (QUENTA_TEST_FIXTURES).getChildFile ("rulebooks").getChildFile ("full_engineer.json");
    const auto file = rulebookFileForStyle ("bench_full_engineer");
    file.getParentDirectory().createDirectory();
    if (! sample.copyFileTo (file))
    {
        state.SkipWithError ("the sample rulebook could not be copied");
        return;
    }
    runTicks (state, "bench_full_engineer");
}
} // namespace

BENCHMARK (BM_RuleEngineTick);
BENCHMARK (BM_RuleEngineTickFullRulebook);
