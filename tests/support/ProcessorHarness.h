/*
 * Drives a QuentaAudioProcessor the way a host would, for tests. While an AsLv2Client exists, any
 * processor this thread constructs is told it runs as LV2. ProcessorHarness sets a mono or stereo
 * input with a stereo output, attaches its own PlayHead, and prepares at the given rate and block
 * size. run() then feeds a buffer through in blocks and advances the play head's sample count
 * after each one.
 */
#pragma once

#include "processor/QuentaAudioProcessor.h"

#include <functional>

namespace quenta::test
{
// Makes the processors this thread constructs meanwhile believe an LV2 client
// hosts them.
struct AsLv2Client
{
    AsLv2Client() { juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2); }
    ~AsLv2Client() { juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined); }
};

// Drives one processor like a host: a bus layout, a prepare, a play head and
// blocks of audio.
struct ProcessorHarness
{
    struct PlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            // With no position set, the processor sees an empty Optional, as if no host transport
            // were present.
            if (! hasPosition)
                return {};
            PositionInfo info;
            info.setIsPlaying (playing);
            if (hasTime)
                info.setTimeInSeconds (timeSeconds >= 0.0 ? (double) samplePosition / sampleRate : timeSeconds);
            // A tempo of zero or below is left unset rather than reported.
            if (bpm > 0.0)
                info.setBpm (bpm);
            return info;
        }

        // Seconds of a non-negative position are counted in whole samples, so
        // the time moves exactly one block per block.
        void moveTo (double seconds) { samplePosition = (juce::int64) std::llround (seconds * sampleRate); timeSeconds = seconds; }

        bool hasPosition = false, playing = true, hasTime = true;
        double timeSeconds = 0.0, bpm = 0.0, sampleRate = 48000.0;
        juce::int64 samplePosition = 0;
    };

    explicit ProcessorHarness (double rate = 48000.0, int block = 512, int inputChannels = 2)
        : sampleRate (rate), blockSize (block)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (inputChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        processor.setBusesLayout (layout);
        // Keeps the play head's rate equal to the processing rate, so the derived seconds match
        // the blocks played.
        playHead.sampleRate = rate;
        processor.setPlayHead (&playHead);
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
    }

    void setParameter (const char* id, float value)
    {
        auto* p = processor.parameters.getParameter (id);
        // The value is in the parameter's plain units and is converted to the 0..1 range before
        // the host is notified.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // Processes `input` (channels x samples) block by block and returns the output.
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input, int block = 0)
    {
        // A block of zero or below falls back to the harness's block size.
        block = block > 0 ? block : blockSize;
        juce::AudioBuffer<float> output (2, input.getNumSamples());
        juce::AudioBuffer<float> scratch (2, block);
        juce::MidiBuffer midi;
        for (int start = 0; start < input.getNumSamples(); start += block)
        {
            // The last block may be short: 1200 samples in blocks of 512 give 512, 512 and 176.
            const int n = juce::jmin (block, input.getNumSamples() - start);
            scratch.setSize (2, n, false, false, true);
            // Clearing leaves channel 1 silent when the input is mono.
            scratch.clear();
            for (int ch = 0; ch < input.getNumChannels(); ++ch)
                scratch.copyFrom (ch, 0, input, ch, start, n);
            processor.processBlock (scratch, midi);
            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, start, scratch, ch, 0, n);
            // Advancing by the samples just processed keeps the derived time moving exactly one
            // block per block.
            playHead.samplePosition += n;
        }
        return output;
    }

    static juce::AudioBuffer<float> signal (int channels, int length, const std::function<float (int, int)>& sample)
    {
        juce::AudioBuffer<float> b (channels, length);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                b.setSample (ch, i, sample (ch, i));
        return b;
    }

    double sampleRate;
    int blockSize;
    QuentaAudioProcessor processor;
    PlayHead playHead;
};
} // namespace quenta::test
