#pragma once

#include "chain/ChainParameters.h"
#include "chain/ChainStages.h"
#include "chain/BlockSmoothing.h"
#include "chain/OutputMeters.h"
#include "chain/RackEngine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// What the render frame tells the chain about one block: facts that belong to
// the instance, the session or the song map rather than to the chain itself.
struct StripBlockContext
{
    bool engaged = false;

    // The user took the volume over (outTrim then sets the output gain), or
    // moved the pan (then even a real stereo track is panned).
    bool volumeOverridden = false;
    bool panOverridden = false;

    // The session's kick level, which the bass tracks duck under.
    float kickPeak = 0.0f;

    // This track's level offset from the session's placement, followed slowly
    // unless the session plays live.
    float hubOffsetDb = 0.0f;
    bool sessionLive = false;

    // The song map: the gate and the fades act only once it has settled, and
    // the near-mono decision freezes then.
    bool mapSettled = false;
    float mapFloorDb = -120.0f;
    float mapActivePercent = 0.0f;
};

// The per-track chain: input gain, the engaged stages in their fixed order,
// the output and ride gains, polarity, gate, fades, lo-fi filter and the final
// limiter. It is handed its stages, parameters, rack slots and meters once;
// the rule engine's settings arrive as the atomics below (and through the
// stages' own settings); everything else is the render thread's.
class ChannelStripChain
{
public:
    // `engageFade` is the frame's fade-in after engagement, which the chain
    // applies just before its limiter.
    ChannelStripChain (ChainStages& stages, const ChainParameters& parameters, RackSlots& racks,
                       OutputMeters& outputMeters, juce::SmoothedValue<float>& engageFade);

    // Sizes the gains' ramps for a new format. A strip that has not played
    // yet starts them from `heldOutputDb`, the held volume of a settled map
    // (0 dB otherwise), and `heldBalanceDb`, its held hub offset; one that
    // has played keeps the levels it plays at.
    void prepare (double sampleRate, int maxBlockSize, bool engaged, float heldOutputDb, float heldBalanceDb);

    // Render thread: runs the chain on the block in place.
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const StripBlockContext& context) noexcept;

    // Render thread, on an analysis reset.
    void resetAnalysis() noexcept;

    // The delay of the hosted plug-ins that take the place of stages, as the
    // chain runs them now (the EQ and compressor slots only while their
    // switches are on). Any thread.
    int hostedInsertLatency() const noexcept;

    // Settings decided by the rule engine.
    std::atomic<float> fileGainDb { 0.0f };
    std::atomic<float> faderDb { 0.0f };
    std::atomic<bool> isKickSource { false };
    std::atomic<bool> duckUnderKick { false };
    std::atomic<float> rackReverbMix { 0.0f };
    std::atomic<float> rackDelayMix { 0.0f };
    std::atomic<float> songEnergy { 0.0f };

    // Message thread: the built-in pitch corrector runs (or, while the track
    // passes unprocessed, keeps its delay). Switching it on warms its shifter
    // first, so the render thread never meets it cold.
    void setPitchActive (bool on);
    bool isPitchActive() const noexcept { return pitchStage.load (std::memory_order_relaxed) == pitchCorrecting; }

    // Message thread: the corrector's delay is in the track's path without it
    // correcting, for a track whose correction is still to be decided; its
    // shifter is warmed first. A corrector already correcting is left so;
    // `setPitchActive` ends the hold either way.
    void keepPitchDelay();

    // The corrector's delay is in the track's path: it corrects or keeps its delay.
    bool carriesPitchDelay() const noexcept { return pitchStage.load (std::memory_order_relaxed) != pitchOff; }

    // What the last block did, for the rule engine and the window.
    std::atomic<int> hostedCompressorActive { 0 };
    std::atomic<int> polarityActive { 0 };
    std::atomic<float> stereoCorrelation { 1.0f };
    std::atomic<bool> nearMono { true };

    // Render-thread state, readable by tests between blocks.
    float getHubOffsetSmoothed() const noexcept { return hubOffsetSmoothed; }
    float getInputGain() const noexcept { return inputGain.getCurrentValue(); }
    float getOutputGain() const noexcept { return outputGain.getCurrentValue(); }
    float getRideGain() const noexcept { return rideGain.getCurrentValue(); }

private:
    float inputGainTarget (bool engaged) const noexcept;
    void runEngagedStages (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const StripBlockContext& context) noexcept;
    void keepVocalDelays (const juce::dsp::AudioBlock<float>& block) noexcept;
    void followCorrelation (const juce::AudioBuffer<float>& buffer, int numSamples, bool mapSettled) noexcept;
    void applyPan (juce::AudioBuffer<float>& buffer, bool panOverridden) noexcept;
    void applyEngageFade (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    template <typename Use>
    void forEachHostedInsert (Use&& use) const noexcept;

    ChainStages& stages;
    const ChainParameters& parameters;
    RackSlots& racks;
    OutputMeters& outputMeters;
    juce::SmoothedValue<float>& engageFade;

    juce::SmoothedValue<float> inputGain { 1.0f };
    juce::SmoothedValue<float> outputGain { 1.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> rideGain { 1.0f };
    float hubOffsetSmoothed = 0.0f;
    bool played = false;
    float correlation = 1.0f;
    // The correlation follows over about 0.21 s, whatever the block size.
    quenta::BlockSmoothing correlationSmoothing { 0.95 };
    bool nearMonoDecision = true;
    int preparedMaxBlock = 1;

    // Whether the built-in corrector is in the path, and whether it corrects there.
    enum PitchStage : int
    {
        pitchOff,
        pitchDelayOnly,
        pitchCorrecting
    };
    std::atomic<int> pitchStage { pitchOff };
};
