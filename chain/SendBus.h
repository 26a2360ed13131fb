#pragma once

#include "chain/FreeverbStereo.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <vector>

// The track's built-in effect sends: two reverbs fed in turn from the block,
// a short slap echo, and a duck that lowers the wet signal while the dry
// signal is loud. The wet parts are added to the block in place.
class SendBus
{
public:
    SendBus() = default;

    // Sizes the send buffer, the duck gains and the slap delay; clears the
    // reverbs, the delay and the duck envelope and gives the reverbs their settings.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // The whole send step, when `enabled`, in order: changed reverb settings, duck gains, reverb 1
    // at `reverbLevel`, reverb 2 at `reverb2Level`, then the slap echo. A block
    // longer than prepared runs in slices, with the same result.
    void processSends (const juce::dsp::AudioBlock<float>& block) noexcept;

    // The parts of the send step, for a block no longer than the prepared maximum.
    void updateReverbsIfDirty() noexcept;
    void buildDuckGains (const juce::dsp::AudioBlock<float>& block) noexcept;
    void processReverb (float level, FreeverbStereo& reverb, const juce::dsp::AudioBlock<float>& block) noexcept;
    void processSlap (const juce::dsp::AudioBlock<float>& block) noexcept;

    int getSlapDelaySamples() const noexcept { return slapDelaySamples; }
    int getMaximumBlockSize() const noexcept { return sendBuffer.getNumSamples(); }

    FreeverbStereo reverb1, reverb2;

    // Settings (message thread writes, render thread reads).
    std::atomic<bool> enabled { false };
    std::atomic<bool> dirty { false }; // reverb characters changed
    std::atomic<float> reverbLevel { 0.0f };  // linear send gain, 0 = off
    std::atomic<float> reverb2Level { 0.0f };
    std::atomic<float> slapLevel { 0.0f };
    std::atomic<float> reverbRoomSize { 0.55f };
    std::atomic<float> reverbDamping { 0.22f };
    std::atomic<float> reverbWidth { 1.0f };
    std::atomic<float> reverb2RoomSize { 0.9f };
    std::atomic<float> reverb2Damping { 0.4f };
    std::atomic<float> reverb2Width { 1.0f };
    std::atomic<float> duckAmount { 0.0f };

private:
    void applyReverbSettings() noexcept;
    void processSlice (const juce::dsp::AudioBlock<float>& block) noexcept;

    juce::AudioBuffer<float> sendBuffer;
    std::vector<float> duckGains;
    float duckEnvelope = 0.0f;
    float duckAttack = 0.0f, duckRelease = 0.0f;

    juce::AudioBuffer<float> slapLines;
    std::vector<int> slapWrite;
    int slapDelaySamples = 0;
};
