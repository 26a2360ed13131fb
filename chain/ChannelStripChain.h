#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

class QuentaAudioProcessor;

// The per-track chain: input gain, the engaged stages in their fixed order,
// the output and ride gains, polarity, gate, fades, lo-fi filter and the final
// limiter. Settings decided by the rule engine arrive as the atomics below
// (and those of the stage objects); everything else is the render thread's.
class ChannelStripChain
{
public:
    explicit ChannelStripChain (QuentaAudioProcessor& owner);

    // Seeds the gains for a new format. `heldOutputDb` is the held volume of a
    // settled map (0 dB otherwise), `heldBalanceDb` its held hub offset.
    void prepare (double sampleRate, int maxBlockSize, bool engaged, float heldOutputDb, float heldBalanceDb);

    // Render thread: runs the chain on the block in place.
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool engaged) noexcept;

    // Render thread, on an analysis reset.
    void resetAnalysis() noexcept;

    std::atomic<float> fileGainDb { 0.0f };
    std::atomic<float> faderDb { 0.0f };
    std::atomic<int> hostedCompressorActive { 0 };
    std::atomic<bool> isKickSource { false };
    std::atomic<bool> duckUnderKick { false };
    std::atomic<float> rackReverbMix { 0.0f };
    std::atomic<float> rackDelayMix { 0.0f };
    std::atomic<int> polarityActive { 0 };
    std::atomic<float> songEnergy { 0.0f };
    std::atomic<bool> pitchActive { false };

    juce::SmoothedValue<float> inputGain { 1.0f };
    juce::SmoothedValue<float> outputGain { 1.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> rideGain { 1.0f };
    float hubOffsetSmoothed = 0.0f;
    float stereoCorrelation = 1.0f;
    bool nearMono = true;

private:
    float inputGainTarget (bool engaged) const noexcept;
    void runEngagedStages (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;
    void followCorrelation (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void applyPan (juce::AudioBuffer<float>& buffer) noexcept;

    QuentaAudioProcessor& owner;
    int preparedMaxBlock = 1;
};
