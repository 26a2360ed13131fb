#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace quenta::bench
{
// Debian's Calf and x42 LV2 plug-ins standing in for our chain: equaliser,
// compressor, de-esser, transient designer, saturator, stereo tools, reverb,
// delay and a peak limiter, each set the way our own strip is set in the
// every-stage case, so that every one of them really processes.
class PeerChain
{
public:
    struct Plugin
    {
        const char* name;
        const char* uri;
        // Port symbol and plain value pairs, applied over the plug-in's defaults.
        std::vector<std::pair<const char*, float>> settings;
    };

    static const std::vector<Plugin>& plugins();

    PeerChain (double sampleRate, int blockSize);

    // Empty when every plug-in loaded; else what failed.
    const juce::String& missing() const { return problem; }

    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    // How far each plug-in, run alone on `input` with its settings, moves the
    // signal from the input delayed as far as the plug-in delays it (found by
    // correlation, as not every plug-in reports its delay): the difference's
    // level relative to the input's, in dB, measured over the second half. A
    // plug-in that passed the signal through would give -inf.
    static std::vector<double> changeOfEachDb (double sampleRate, int blockSize, const juce::AudioBuffer<float>& input,
                                               juce::String& problem);

private:
    static std::unique_ptr<juce::AudioPluginInstance> load (juce::LV2PluginFormat& format, const Plugin& plugin,
                                                            double sampleRate, int blockSize, juce::String& problem);

    juce::LV2PluginFormat format;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    juce::String problem;
};
} // namespace quenta::bench
