/*
 * Times several processing chains on the calling thread and prints their real-time factors.
 * printStripFigures builds two seconds of programme and prepares three processor setups plus,
 * optionally, the peer chain. Each is wrapped as a Contender so that timeRound can drive any of
 * them. After one warm-up round that is thrown away, the rounds are interleaved, every contender
 * once per round, so that drift in the machine's load falls on all of them alike. median, best and
 * fastestTenth then reduce the per-round and per-block figures for printing.
 */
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
    // cpuFactors, wallFactors and cpuSeconds get one entry per round; blockSeconds gets one per
    // block, over all rounds.
    std::vector<double> cpuFactors, wallFactors, cpuSeconds, blockSeconds;
};

// Plays `seconds` of the programme through `process` block by block and adds
// the real-time factors of that stretch by both clocks.
void timeRound (Contender& contender, const juce::AudioBuffer<float>& source, const StripRun& run)
{
    juce::AudioBuffer<float> block (2, run.blockSize);
    juce::MidiBuffer midi;
    // Rounded up, so a round can run a little longer than asked: 1 s at 48 kHz in blocks of 512 is
    // 93.75, so 94 blocks, or 1.0027 s of audio.
    const int blocks = (int) std::ceil (run.secondsPerRound * run.sampleRate / run.blockSize);
    // The source is looped whole block by block; a partial block at its end is never played.
    const int sourceBlocks = source.getNumSamples() / run.blockSize;

    const double cpuStart = threadCpuSeconds(), wallStart = wallSeconds();
    // Each block is timed from the end of the one before, so the block times add up exactly to the
    // round's CPU time.
    double blockStart = cpuStart;
    for (int b = 0; b < blocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, source, ch, (b % sourceBlocks) * run.blockSize, run.blockSize);
        contender.process (block, midi);
        const double blockEnd = threadCpuSeconds();
        contender.blockSeconds.push_back (blockEnd - blockStart);
        blockStart = blockEnd;
    }
    // The wall time also counts any time the thread spent off the CPU, which the thread clock
    // leaves out.
    const double cpu = blockStart - cpuStart, wall = wallSeconds() - wallStart;

    // The audio length comes from the blocks actually played: 1.0027 s processed in 0.01 s of CPU
    // gives 100.3 x.
    const double audio = blocks * run.blockSize / run.sampleRate;
    contender.cpuSeconds.push_back (cpu);
    contender.cpuFactors.push_back (audio / cpu);
    contender.wallFactors.push_back (audio / wall);
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    // An even count averages the two middle values; an empty list gives 0.
    return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// The value a tenth of the way up: the blocks that ran undisturbed by the
// machine's other work, whose time is the code's own.
double fastestTenth (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    // With 940 block times it returns the one at index 94 of the sorted list.
    return values[values.size() / 10];
}

double best (const std::vector<double>& values)
{
    // The best round is the one with the largest factor.
    return values.empty() ? 0.0 : *std::max_element (values.begin(), values.end());
}

enum class Stages { every, everyButPitch, typical };

std::unique_ptr<QuentaAudioProcessor> preparedStrip (const StripRun& run, Stages stages)
{
    auto processor = std::make_unique<QuentaAudioProcessor>();
    // The rate and block size are set before prepareToPlay, so the processor is prepared with the
    // run's values.
    processor->setRateAndBufferSizeDetails (run.sampleRate, run.blockSize);
    processor->prepareToPlay (run.sampleRate, run.blockSize);
    if (stages == Stages::typical)
        quenta::test::switchTypicalStageSetOn (*processor);
    else
        quenta::test::switchEveryStageOn (*processor, run.sampleRate, run.blockSize, false);

    // The pitch corrector's shifter is the pitch library's, and costs more
    // than all the built-in stages together; the stages that are ours are
    // timed without it as well.
    if (stages == Stages::everyButPitch)
    {
        processor->render().channelStrip.setPitchActive (false);
        processor->render().pitchLatencyIncluded = false;
        // Called after both changes, so the latency it reports sees the strip without the pitch
        // stage.
        processor->reportLatency();
    }

    // The capture would stop at two minutes and change the load on the way.
    processor->referenceCapture.clear();
    return processor;
}
} // namespace

bool printStripFigures (const StripRun& run)
{
    const auto source = programme ((int) run.sampleRate * 2);
    auto everyStage = preparedStrip (run, Stages::every);
    auto everyButPitch = preparedStrip (run, Stages::everyButPitch);
    auto typical = preparedStrip (run, Stages::typical);
    std::unique_ptr<PeerChain> peerChain;
    if (run.peers)
        peerChain = std::make_unique<PeerChain> (run.sampleRate, run.blockSize);

    // The lambdas hold references to the processors and the peer chain, which live in this
    // function's scope for as long as the contenders do.
    std::vector<Contender> contenders {
        { "every stage+pitch", [&] (auto& b, auto& m) { everyStage->processBlock (b, m); }, {}, {}, {}, {} },
        { "every stage", [&] (auto& b, auto& m) { everyButPitch->processBlock (b, m); }, {}, {}, {}, {} },
        { "typical strip", [&] (auto& b, auto& m) { typical->processBlock (b, m); }, {}, {}, {}, {} },
    };
    // The peers are timed only when every plug-in loaded.
    const bool withPeers = peerChain != nullptr && peerChain->missing().isEmpty();
    if (withPeers)
        contenders.push_back ({ "peer LV2 chain", [&] (auto& b, auto& m) { peerChain->process (b, m); }, {}, {}, {}, {} });

    // One unmeasured round first, so every contender starts warm.
    for (auto& contender : contenders)
        timeRound (contender, source, { 1, 0.2, run.blockSize, run.sampleRate });
    for (auto& contender : contenders)
        contender.cpuFactors.clear(), contender.wallFactors.clear(), contender.cpuSeconds.clear(), contender.blockSeconds.clear();

    // Interleaved: each round runs every contender once before the next round starts.
    for (int round = 0; round < run.rounds; ++round)
        for (auto& contender : contenders)
            timeRound (contender, source, run);

    std::printf ("strip at %.0f Hz / %d, %d interleaved rounds of %.1f s, one thread (x real time: median round by\n"
                 "thread CPU and by wall clock, best round, and the block a tenth of the way up from the fastest):\n",
                 run.sampleRate, run.blockSize, run.rounds, run.secondsPerRound);
    // One block's audio: 512 samples at 48 kHz is about 10.67 ms, which is divided by the
    // fastest-tenth block time to give that column.
    const double blockAudio = run.blockSize / run.sampleRate;
    for (const auto& c : contenders)
        std::printf ("  %-18s %7.1f x CPU %7.1f x wall   best %6.1f   fastest tenth %6.1f x (%.1f us a block)\n", c.name,
                     median (c.cpuFactors), median (c.wallFactors), best (c.cpuFactors), blockAudio / fastestTenth (c.blockSeconds),
                     fastestTenth (c.blockSeconds) * 1e6);

    std::printf ("  every stage+pitch: lo-fi mix %.2f (the lo-fi filter runs), vocal clean-up %s, pitch corrector %s\n",
                 everyStage->render().stages.futz.getMix(),
                 everyStage->render().stages.vocalCleanup.enabled.load() ? "on" : "off",
                 everyStage->render().channelStrip.isPitchActive() ? "on" : "off");

    if (! run.peers)
        return true;

    if (! withPeers)
    {
        // peerChain exists here, since run.peers is true.
        std::printf ("  peer chain not measured: %s\n", peerChain->missing().toRawUTF8());
        return false;
    }

    // The peer chain has no pitch shifter, so it is set against the strip
    // without one.
    std::vector<double> shares;
    // Index 1 is the every-stage strip without pitch, and back () is the peer chain, which is
    // present because withPeers held. A round taking 0.004 s against the peer chain's 0.02 s gives
    // a share of 0.2.
    const auto& ours = contenders[1];
    const auto& peer = contenders.back();
    for (size_t r = 0; r < ours.cpuSeconds.size(); ++r)
        shares.push_back (ours.cpuSeconds[r] / peer.cpuSeconds[r]);
    std::printf ("  our share of the peer chain's CPU (every stage without pitch): %.3f (median of the rounds)\n", median (shares));

    juce::String problem;
    // Loads every plug-in again, one at a time; a load failure fills problem, which makes the
    // function return false.
    const auto changes = PeerChain::changeOfEachDb (run.sampleRate, run.blockSize, source, problem);
    std::printf ("  each peer alone moves the signal by (difference to its delayed input):");
    for (size_t i = 0; i < changes.size(); ++i)
        std::printf ("%s %s %.1f dB", i == 0 ? "" : ",", PeerChain::plugins()[i].name, changes[i]);
    std::printf ("\n");
    return problem.isEmpty();
}
} // namespace quenta::bench
