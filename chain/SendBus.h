#pragma once

#include "chain/FreeverbStereo.h"
#include "chain/PublishedSettings.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

// The track's built-in effect sends: two reverbs fed in turn from the block,
// a short slap echo, and a duck that lowers the wet signal while the dry
// signal is loud. The wet parts are added to the block in place.
class SendBus
{
public:
    struct Settings
    {
        bool enabled = false;
        float reverbLevel = 0.0f;  // linear send gain, 0 = off
        float reverb2Level = 0.0f;
        float slapLevel = 0.0f;
        float reverbRoomSize = 0.55f;
        float reverbDamping = 0.22f;
        float reverbWidth = 1.0f;
        float reverb2RoomSize = 0.9f;
        float reverb2Damping = 0.4f;
        float reverb2Width = 1.0f;
        float duckAmount = 0.0f;
    };

    SendBus() = default;

    // Sizes the send buffer, the duck gains and the slap delay; clears the
    // reverbs, the delay and the duck envelope and gives the reverbs their settings.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // The whole send step, when `enabled`, in order: the newest settings (a
    // changed reverb character reaches the reverbs), duck gains, reverb 1
    // at `reverbLevel`, reverb 2 at `reverb2Level`, then the slap echo. A block
    // longer than prepared runs in slices, with the same result.
    void processSends (const juce::dsp::AudioBlock<float>& block) noexcept;

    // The parts of the send step, for a block no longer than the prepared maximum.
    // Takes the newest settings and hands changed reverb characters to the reverbs.
    const Settings& takeSettings() noexcept;
    void buildDuckGains (const juce::dsp::AudioBlock<float>& block) noexcept;
    void processReverb (float level, FreeverbStereo& reverb, const juce::dsp::AudioBlock<float>& block) noexcept;
    void processSlap (const juce::dsp::AudioBlock<float>& block) noexcept;

    int getSlapDelaySamples() const noexcept { return slapDelaySamples; }
    int getMaximumBlockSize() const noexcept { return sendBuffer.getNumSamples(); }

    FreeverbStereo reverb1, reverb2;

    PublishedSettings<Settings> settings;

private:
    void applyReverbSettings (const Settings& s) noexcept;
    static bool sameCharacters (const Settings& a, const Settings& b) noexcept;
    void processSlice (const juce::dsp::AudioBlock<float>& block) noexcept;

    Settings appliedCharacters; // the reverb characters the reverbs were given
    juce::AudioBuffer<float> sendBuffer;
    std::vector<float> duckGains;
    float duckEnvelope = 0.0f;
    float duckAttack = 0.0f, duckRelease = 0.0f;

    juce::AudioBuffer<float> slapLines;
    std::vector<int> slapWrite;
    int slapDelaySamples = 0;
};
