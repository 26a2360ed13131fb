#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// The two chains delay by different amounts, so a change of `mode` changes the
// latency the host compensates, and the host must hear of it as the chain
// changes, not at the next half-second tick: an export started in between
// would stay aligned to the old delay. Whoever changes the mode is heard: the
// window or a host's own editor on the message thread, where the report goes
// out at once, and a host on its audio thread (an LV2 host sets parameters
// inside its run call, a VST3 host's automation comes with the audio), where
// a flipped mode posts one message and the report follows on the message
// thread, as the report calls into the host. Nothing is posted while the
// mode stays on the same side.
//
// It listens through the parameter tree, which calls it once the tree's raw
// value holds the new mode, so the report reads what was just set.
class ModeLatencyWatch : private juce::AudioProcessorValueTreeState::Listener, private juce::AsyncUpdater
{
public:
    // `changed`: whether the mode now differs from the one last reported (any
    // thread, lock-free). `report`: reports the latency when it does, and
    // does nothing otherwise (message thread).
    ModeLatencyWatch (juce::AudioProcessorValueTreeState& parameters, std::function<bool()> changed,
                      std::function<void()> report);
    ~ModeLatencyWatch() override;

    // Hears no more changes and drops a report still to be posted. Once the
    // processor's other threads have been waited out, none reaches it.
    void stop();
    bool isListening() const noexcept { return listening; }

private:
    void parameterChanged (const juce::String& parameterId, float newValue) override;
    void handleAsyncUpdate() override;

    juce::AudioProcessorValueTreeState& parameters;
    std::function<bool()> changed;
    std::function<void()> report;
    bool listening = true;
};
