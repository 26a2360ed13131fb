#pragma once

#include "chain/ChainParameters.h"
#include "chain/ChainStages.h"
#include "chain/HighBandCompressor.h"
#include "chain/LoudnessNormaliser.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// The chain of an instance on the master bus, in place of the channel strip:
// glue compressor, equaliser, saturation, high-band compressor, stereo stage,
// loudness normaliser and the final limiter, with nothing of a track's (no
// input or output gains, rack slots, meters, capture or kick level). It shares
// the compressor, equaliser, saturation, stereo stage and limiter with the
// strip and owns the two stages only a master runs. Each stage's own settings
// decide whether it acts; the rule engine's master decisions write them.
class MasterBusChain
{
public:
    MasterBusChain (ChainStages& stages, const ChainParameters& parameters);

    // Prepares the two master stages (the shared ones are prepared with the rest).
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Render thread. Engaged, the block runs through the chain; otherwise it
    // passes unchanged, delayed by the same look-aheads. `advGlue` keeps the
    // bus compression and takes the loudness gain out.
    void process (juce::AudioBuffer<float>& buffer, bool engaged) noexcept;

    // The delay the chain adds: the limiter's look-ahead, and the
    // normaliser's while it is part of the reported latency.
    static int latencySamples (double sampleRate, bool withNormaliser) noexcept;

    HighBandCompressor highBand;
    LoudnessNormaliser normaliser;

    // Set by the latency report: the reported latency includes the
    // normaliser's look-ahead. The audio is then delayed by it in every state
    // (engaged or not, with or without the loudness gain), so the master
    // always lines up with the host's delay compensation.
    std::atomic<bool> normaliserInLatency { false };

private:
    ChainStages& stages;
    const ChainParameters& parameters;
};
