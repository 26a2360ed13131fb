/*
 * Runs a master-bus block through the shared stages and the two stages the master owns, keeping
 * the output delayed by exactly the reported latency whether the chain is engaged or not. The
 * static `latencySamples` adds the normaliser's look-ahead to the limiter's only when it is part
 * of the report.
 */
#include "chain/MasterBusChain.h"

#include "chain/SampleSanitiser.h"

MasterBusChain::MasterBusChain (ChainStages& s, const ChainParameters& p) : stages (s), parameters (p) {}

void MasterBusChain::prepare (const juce::dsp::ProcessSpec& spec)
{
    highBand.prepare (spec);
    normaliser.prepare (spec);
}

int MasterBusChain::latencySamples (double sampleRate, bool withNormaliser) noexcept
{
    return LimiterStage::lookAheadFor (sampleRate) + (withNormaliser ? LoudnessNormaliser::lookAheadFor (sampleRate) : 0);
}

void MasterBusChain::process (juce::AudioBuffer<float>& buffer, bool engaged) noexcept
{
    const int n = buffer.getNumSamples();
    juce::dsp::AudioBlock<float> block (buffer);
    // Read once per block, so the bypass path and the engaged path agree on whether the
    // normaliser's look-ahead is in the signal path.
    const bool delayed = normaliserInLatency.load (std::memory_order_relaxed);

    if (! engaged)
    {
        if (delayed)
            normaliser.processDelayOnly (block);
        stages.limiter.processDelayOnly (block);
        return;
    }

    stages.mainCompressor.process (block);
    stages.eq.process (block);
    stages.saturation.process (block);
    highBand.process (block);
    stages.stereo.process (block);

    // The loudness gain runs only when its delay is reported, its settings are enabled and
    // `advGlue` is off. Otherwise, while reported, the block still goes through the normaliser's
    // rings so the delay stays the same.
    const bool loudness = delayed && normaliser.settings.take().enabled && ! ChainParameters::on (parameters.advGlue);
    if (loudness)
        normaliser.process (block);
    else if (delayed)
        normaliser.processDelayOnly (block);

    replaceNonFinite (buffer, n);
    stages.limiter.process (block);
}
