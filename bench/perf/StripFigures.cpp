#include "perf/StripFigures.h"

#include "perf/Clocks.h"
#include "processor/QuentaAudioProcessor.h"
#include "support/FullStrip.h"
#include "support/PeerChain.h"
#include "support/Programme.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace quenta::bench
{
namespace
{
using Process = std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)>;

struct Contender
{
    const char* name;
    Process process;
    std::vector<double> cpuFactors, wallFactors, cpuSeconds;
};

// Plays `seconds` of the programme through `process` block by block and adds
// the real-time factors of that stretch by both clocks.
void timeRound (Contender& contender, const juce::AudioBuffer<float>& source, const StripRun& run)
{
    juce::AudioBuffer<float> block (2, run.blockSize);
    juce::MidiBuffer midi;
    const int blocks = (int) std::ceil (run.secondsPerRound * run.sampleRate / run.blockSize);
    const int sourceBlocks = source.getNumSamples() / run.blockSize;

    const double cpuStart = threadCpuSeconds(), wallStart = wallSeconds();
    for (int b = 0; b < blocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, source, ch, (b % sourceBlocks) * run.blockSize, run.blockSize);
        contender.process (block, midi);
    }
    const double cpu = threadCpuSeconds() - cpuStart, wall = wallSeconds() - wallStart;

    const double audio = blocks * run.blockSize / run.sampleRate;
    contender.cpuSeconds.push_back (cpu);
    contender.cpuFactors.push_back (audio / cpu);
    contender.wallFactors.push_back (audio / wall);
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

double best (const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element (values.begin(), values.end());
}

std::unique_ptr<QuentaAudioProcessor> preparedStrip (const StripRun& run, bool everyStage)
{
    auto processor = std::make_unique<QuentaAudioProcessor>();
    processor->setRateAndBufferSizeDetails (run.sampleRate, run.blockSize);
    processor->prepareToPlay (run.sampleRate, run.blockSize);
    if (everyStage)
        quenta::test::switchEveryStageOn (*processor, run.sampleRate, run.blockSize, false);
    else
        quenta::test::switchTypicalStageSetOn (*processor);

    // The capture would stop at two minutes and change the load on the way.
    processor->referenceCapture.clear();
    return processor;
}
} // namespace

bool printStripFigures (const StripRun& run)
{
    const auto source = programme ((int) run.sampleRate * 2);
    auto everyStage = preparedStrip (run, true);
    auto typical = preparedStrip (run, false);
    PeerChain peers (run.sampleRate, run.blockSize);

    std::vector<Contender> contenders {
        { "every stage", [&] (auto& b, auto& m) { everyStage->processBlock (b, m); }, {}, {}, {} },
        { "typical strip", [&] (auto& b, auto& m) { typical->processBlock (b, m); }, {}, {}, {} },
    };
    const bool withPeers = peers.missing().isEmpty();
    if (withPeers)
        contenders.push_back ({ "peer LV2 chain", [&] (auto& b, auto& m) { peers.process (b, m); }, {}, {}, {} });

    // One unmeasured round first, so every contender starts warm.
    for (auto& contender : contenders)
        timeRound (contender, source, { 1, 0.2, run.blockSize, run.sampleRate });
    for (auto& contender : contenders)
        contender.cpuFactors.clear(), contender.wallFactors.clear(), contender.cpuSeconds.clear();

    for (int round = 0; round < run.rounds; ++round)
        for (auto& contender : contenders)
            timeRound (contender, source, run);

    std::printf ("strip at %.0f Hz / %d, %d interleaved rounds of %.1f s, one thread (x real time, median and best):\n",
                 run.sampleRate, run.blockSize, run.rounds, run.secondsPerRound);
    for (const auto& c : contenders)
        std::printf ("  %-16s %7.1f x CPU (best %6.1f)   %7.1f x wall\n", c.name, median (c.cpuFactors), best (c.cpuFactors),
                     median (c.wallFactors));

    std::printf ("  every stage: lo-fi mix %.2f (the lo-fi filter runs)\n", everyStage->stages.futz.getMix());

    if (! withPeers)
    {
        std::printf ("  peer chain not measured: %s\n", peers.missing().toRawUTF8());
        return false;
    }

    std::vector<double> shares;
    for (size_t r = 0; r < contenders[0].cpuSeconds.size(); ++r)
        shares.push_back (contenders[0].cpuSeconds[r] / contenders[2].cpuSeconds[r]);
    std::printf ("  our share of the peer chain's CPU: %.3f (median of the rounds)\n", median (shares));

    juce::String problem;
    const auto changes = PeerChain::changeOfEachDb (run.sampleRate, run.blockSize, source, problem);
    std::printf ("  each peer alone moves the signal by (difference to its delayed input):");
    for (size_t i = 0; i < changes.size(); ++i)
        std::printf ("%s %s %.1f dB", i == 0 ? "" : ",", PeerChain::plugins()[i].name, changes[i]);
    std::printf ("\n");
    return problem.isEmpty();
}
} // namespace quenta::bench
