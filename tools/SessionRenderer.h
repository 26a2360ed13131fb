#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "ParameterSetting.h"

#include <functional>
#include <memory>
#include <vector>

class QuentaAudioProcessor;

// Renders a set of stems through one plug-in instance each, in one process so
// they share the session hub, and sums them through an optional master
// instance. The rule engine's half-second tick runs in audio time.
class SessionRenderer
{
public:
    struct Options
    {
        double sampleRate = 48000.0;
        int blockSize = 512;
        bool master = true;

        // Set on every track instance (not the master) before the render.
        std::vector<ParameterSetting> trackSettings;
    };

    struct Track
    {
        juce::File file;
        juce::String name;
        std::unique_ptr<QuentaAudioProcessor> processor;
        juce::AudioBuffer<float> input;
        int latency = 0;
        bool latencyChangeNoted = false;
    };

    using Progress = std::function<void (double renderedSeconds, double totalSeconds)>;

    explicit SessionRenderer (Options);
    ~SessionRenderer();

    // Reads and checks every stem; false with `error()` set on the first bad
    // one. Stems that load but need a word (a declared length the file cannot
    // hold, samples that are not finite) add a line to `warnings()`. Each
    // instance then ticks once, as it would in a host before playback starts,
    // so that the chains the render opens with, and their delays, are decided.
    bool load (const std::vector<juce::File>& stems);

    // Renders the session into `mix` (stereo, the length of the longest
    // stem); false with `error()` set when there is not memory enough.
    bool render (juce::AudioBuffer<float>& mix, const Progress& progress);

    const juce::String& error() const { return lastError; }
    const juce::StringArray& warnings() const { return warningList; }

    // The longest stem the renderer takes, in samples at `sampleRate`: two
    // hours, and never more than the framework's buffers can index with room
    // for the chains' delay.
    static juce::int64 maxStemSamples (double sampleRate);
    const std::vector<std::unique_ptr<Track>>& tracks() const { return trackList; }
    QuentaAudioProcessor* masterProcessor() const { return master.get(); }
    double sampleRate() const { return options.sampleRate; }

    static constexpr double tickSeconds = 0.5;

private:
    // The render's transport: playing from 0 s at 120 BPM, moved block by block.
    struct RenderPlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setIsPlaying (true);
            info.setBpm (120.0);
            info.setTimeInSamples (samplePosition);
            info.setTimeInSeconds ((double) samplePosition / sampleRate);
            return info;
        }

        juce::int64 samplePosition = 0;
        double sampleRate = 48000.0;
    };

    bool fail (const juce::String& message);
    bool checkStemList (const std::vector<juce::File>& stems);
    bool readStem (const juce::File& file);
    std::unique_ptr<QuentaAudioProcessor> makeProcessor (const juce::String& name, int inputChannels,
                                                         const std::vector<ParameterSetting>& settings);
    void noteLatencyChanges (double seconds);
    void tickAll();

    Options options;
    juce::AudioFormatManager formats;
    RenderPlayHead playHead;
    std::vector<std::unique_ptr<Track>> trackList;
    std::unique_ptr<QuentaAudioProcessor> master;
    int masterLatency = 0;
    juce::String lastError;
    juce::StringArray warningList;
};
