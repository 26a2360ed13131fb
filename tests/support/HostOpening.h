#pragma once
// An instance brought up as a host brings it up, then played from its first
// block: what the host does before the prepare and what after, then four
// seconds (or as many as asked for) with an impulse each second from 0.2 s,
// before the first tick and after the next ones, with the ticks every half
// second of audio, as an export faster than real time plays it.
#include "processor/QuentaAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace quenta::test
{
struct HostOpening
{
    const char* name;
    std::function<void (QuentaAudioProcessor&)> beforePrepare, afterPrepare;
};

struct OpenedRun
{
    int reported = 0;               // before the first block
    std::vector<int> afterTicks;    // after each tick
    std::vector<int> impulses;      // where each went in
    juce::AudioBuffer<float> output;
};

inline OpenedRun openAndPlayImpulses (QuentaAudioProcessor& processor, const HostOpening& opening, double rate, int blockSize,
                                      double seconds = 4.0)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (layout);
    opening.beforePrepare (processor);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    opening.afterPrepare (processor);

    OpenedRun run;
    run.reported = processor.getLatencySamples();
    const int length = (int) (seconds * rate);
    for (int at = (int) (0.2 * rate); at < length - (int) rate / 2; at += (int) rate)
        run.impulses.push_back (at);
    const int blocksPerTick = (int) (0.5 * rate) / blockSize;

    run.output.setSize (2, length);
    run.output.clear();
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0, b = 0; start + blockSize <= length; start += blockSize, ++b)
    {
        block.clear();
        for (const int at : run.impulses)
            if (at >= start && at < start + blockSize)
                for (int ch = 0; ch < 2; ++ch)
                    block.setSample (ch, at - start, 0.5f);
        processor.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            run.output.copyFrom (ch, start, block, ch, 0, blockSize);

        if ((b + 1) % blocksPerTick == 0)
        {
            processor.timerCallback();
            run.afterTicks.push_back (processor.getLatencySamples());
        }
    }
    return run;
}

// How late the impulse that went in at `at` comes out of `channel`: where
// the largest sample lies in the half second from it.
inline int impulseDelay (const OpenedRun& run, int channel, int at, double rate)
{
    const auto* data = run.output.getReadPointer (channel);
    const int end = std::min (run.output.getNumSamples(), at + (int) rate / 2);
    int best = at;
    for (int i = at + 1; i < end; ++i)
        if (std::abs (data[i]) > std::abs (data[best]))
            best = i;
    return best - at;
}
} // namespace quenta::test
