// A plug-in for the rack's tests to host: it multiplies the block by its
// "Gain" (in dB), delayed by a fixed latency, so what comes out of a slot can
// be predicted to the sample. Its other parameters do nothing; their names are
// those hosted compressors and equalisers use, for the hints to find. The
// slow variant takes long to construct and delays by QUENTA_PROBE_LATENCY.
#include "support/InertProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#ifndef QUENTA_PROBE_CONSTRUCTION_MS
 #define QUENTA_PROBE_CONSTRUCTION_MS 0
#endif
#ifndef QUENTA_PROBE_LATENCY
 #define QUENTA_PROBE_LATENCY 0
#endif

namespace
{
class RackProbe : public quenta::test::InertProcessor<juce::AudioProcessor>
{
public:
    RackProbe()
        : InertProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        takeLongToConstruct();

        addParameter (gainDb = new juce::AudioParameterFloat ({ "gain", 1 }, "Gain", -60.0f, 24.0f, 0.0f));
        const struct
        {
            const char* id;
            const char* name;
            float low, high, initial;
        } inert[] {
            { "ratio", "Ratio", 1.0f, 20.0f, 1.0f },
            { "attack", "Attack", 0.1f, 200.0f, 10.0f },
            { "release", "Release", 5.0f, 2000.0f, 100.0f },
            { "threshold", "Threshold", -60.0f, 0.0f, -20.0f },
            { "outputGain", "Output Gain", -24.0f, 24.0f, 0.0f },
            { "makeup", "Makeup", 0.0f, 24.0f, 0.0f },
            { "mix", "Mix", 0.0f, 100.0f, 50.0f },
            { "highPass", "High Pass", 20.0f, 1000.0f, 20.0f },
            { "band1Freq", "Band 1 Freq", 20.0f, 20000.0f, 1000.0f },
            { "band1Gain", "Band 1 Gain", -18.0f, 18.0f, 0.0f },
            { "band1Q", "Band 1 Q", 0.1f, 10.0f, 1.0f },
        };
        for (const auto& p : inert)
            addParameter (new juce::AudioParameterFloat ({ p.id, 1 }, p.name, p.low, p.high, p.initial));

        setLatencySamples (QUENTA_PROBE_LATENCY);
    }

    const juce::String getName() const override { return JucePlugin_Name; }

    // The slow variant's construction: QUENTA_PROBE_CONSTRUCTION_MS, or, when
    // QUENTA_PROBE_HOLD names a file, until that file exists (a minute at
    // most), so a test can end it once it has seen what it waits for.
    static void takeLongToConstruct()
    {
        if (QUENTA_PROBE_CONSTRUCTION_MS == 0)
            return;

        const auto* hold = std::getenv ("QUENTA_PROBE_HOLD");
        if (hold == nullptr || *hold == 0)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (QUENTA_PROBE_CONSTRUCTION_MS));
            return;
        }
        const juce::File released (juce::String::fromUTF8 (hold));
        for (int waited = 0; waited < 60000 && ! released.exists(); ++waited)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        const auto in = layouts.getMainInputChannelSet();
        return in == layouts.getMainOutputChannelSet()
            && (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
    }

    void prepareToPlay (double, int) override
    {
        delayLine.setSize (juce::jmax (1, getTotalNumInputChannels()), QUENTA_PROBE_LATENCY + 1);
        delayLine.clear();
        writePosition = 0;
    }

    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        const float gain = juce::Decibels::decibelsToGain (gainDb->get(), -60.0f);
        const int length = delayLine.getNumSamples();
        const int channels = juce::jmin (buffer.getNumChannels(), delayLine.getNumChannels());
        int position = writePosition;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const int readPosition = (position + 1) % length;
            for (int ch = 0; ch < channels; ++ch)
            {
                auto* line = delayLine.getWritePointer (ch);
                line[position] = buffer.getSample (ch, i);
                buffer.setSample (ch, i, gain * line[readPosition]);
            }
            position = readPosition;
        }
        writePosition = position;
    }

private:
    juce::AudioParameterFloat* gainDb = nullptr;
    juce::AudioBuffer<float> delayLine;
    int writePosition = 0;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new RackProbe();
}
