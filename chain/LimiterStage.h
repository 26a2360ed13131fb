#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <vector>

// The last stage of both chains: a linked look-ahead peak limiter on channels 0
// and 1 with a soft knee under the ceiling. Its output is the input delayed by
// the look-ahead, which is part of the reported latency.
class LimiterStage
{
public:
    LimiterStage() = default;

    // max(16, floor(sampleRate x 0.0015)) samples; 44100 stands in for a missing rate.
    static int lookAheadFor (double sampleRate) noexcept;

    void prepare (const juce::dsp::ProcessSpec& spec);
    // Clears the rings and the peak hold and returns the gain to 1.
    void reset() noexcept;
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    // Delays the block by the look-ahead without limiting it, through the same
    // ring, so a path that skips limiting keeps the reported latency and
    // switching between the two is seamless.
    void processDelayOnly (const juce::dsp::AudioBlock<float>& block) noexcept;

    int getLatencySamples() const noexcept { return lookAhead; }
    float getGain() const noexcept { return gain; }

    // Linear output ceiling, written by the rule engine (default -0.3 dB).
    std::atomic<float> ceiling { 0.96605f };

private:
    int lookAhead = 16;
    std::vector<float> rings; // two rings of `lookAhead` samples, channel 0 then channel 1
    int writeIndex = 0;
    float gain = 1.0f;
    float peakHold = 0.0f;
    float attack = 0.0f, release = 0.0f, peakDecay = 0.0f;
};
