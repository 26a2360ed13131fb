#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// What a host's bypass plays: the input, delayed by exactly the latency the
// host was told, so that toggling the bypass moves nothing in time, and the
// short crossfade between that and the processed output on either side of a
// toggle. Every block's input is remembered, bypassed or not, so the delayed
// input is there from the first bypassed sample.
//
// Made for one render thread; nothing allocates after `prepare`.
class BypassDelay
{
public:
    // `capacity`: the longest delay ever asked for plus the largest block.
    void prepare (int numChannels, int capacity, int fadeSamples);

    // Keeps the block's input (its first `numSamples` samples) as the newest.
    void remember (const juce::AudioBuffer<float>& input, int numSamples) noexcept;

    // A bypassed block. While the fade from the processed output is under
    // way, true: the caller processes the block as usual and hands the result
    // to `mix`. Otherwise the block becomes the remembered input `delay`
    // samples back, and false.
    bool bypassBlock (juce::AudioBuffer<float>& buffer, int numSamples, int delay) noexcept;

    // A processed block. While the way back from the bypass is under way the
    // block is mixed with the delayed input: the delayed input alone for the
    // first `delay` samples after blocks went unprocessed (the processing's
    // own delays still hold what came before the bypass), then faded over
    // to the processed output.
    void processedBlock (juce::AudioBuffer<float>& buffer, int numSamples, int delay) noexcept;

    // A bypassed block that was processed because the fade was under way:
    // faded from `processed` (in `buffer`) toward the delayed input.
    void mix (juce::AudioBuffer<float>& buffer, int numSamples, int delay) noexcept;

    bool isBypassed() const noexcept { return bypassed; }

private:
    // The remembered sample `delay` before the block's sample `i`.
    float delayedSample (int channel, int i, int numSamples, int delay) const noexcept;
    void crossfade (juce::AudioBuffer<float>& buffer, int numSamples, int delay) noexcept;

    juce::AudioBuffer<float> history;
    int mask = 0;
    int writePosition = 0; // where the next remembered sample goes

    bool bypassed = false;
    bool skipped = false;    // bypassed blocks went unprocessed since the last processed one
    float processedShare = 1.0f;
    float step = 1.0f;       // change of the share per sample
    int dryHold = 0;         // samples of delayed input still to play before the fade back
};
