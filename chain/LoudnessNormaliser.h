#pragma once

#include "chain/Biquad.h"
#include "chain/PublishedSettings.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <vector>

// Brings the master toward a loudness target and holds it under a true-peak
// ceiling. Loudness is measured through an approximation of the BS.1770
// K-weighting (a +4 dB shelf at 1500 Hz and a 38 Hz high-pass) integrated over
// 400 ms, the weighted powers of the channels summed as BS.1770 sums them (a
// mean over the channels would read a stereo master 3 LU low and push it 3 LU
// past every target); the gain follows it over 2 s, at most +18 / -6 dB and
// never above `maxGain`, and silence is never raised. Peaks between samples are estimated
// on a Catmull-Rom curve through the gained input and pulled under the ceiling
// by a second gain that acts ahead of the audio: the output is the input
// delayed by the look-ahead, which belongs in the reported latency.
class LoudnessNormaliser
{
public:
    struct Settings
    {
        bool enabled = false;
        float targetLufs = -14.0f;
        float maxGain = 4.0f;           // linear (+12 dB)
        float truePeakCeiling = 0.95f;  // linear
    };

    LoudnessNormaliser() = default;

    // 3 ms and at least 8 samples, at the prepared rate (44100 when it is not positive).
    static int lookAheadFor (double sampleRate) noexcept;

    // Sizes the rings, computes the weighting for the rate and clears every
    // state: the loudness starts at 1e-7, both gains at 1, the start-up
    // estimate runs again and the readout falls to -70 LUFS.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // Measures, gains and limits the block (its first two channels at most)
    // with the settings in force, whether or not they are enabled: the chain
    // decides when the stage runs.
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    // The block through the look-ahead rings alone, neither measured nor
    // gained (group glue, or the master disengaged).
    void processDelayOnly (const juce::dsp::AudioBlock<float>& block) noexcept;

    int getLatencySamples() const noexcept { return lookAhead; }

    PublishedSettings<Settings> settings;

    // The K-weighted loudness at the end of the last processed block.
    std::atomic<float> masterLoudnessLufs { -70.0f };

    // Render-thread state, for tests between blocks.
    float getGain() const noexcept { return gain; }
    float getTruePeakGain() const noexcept { return truePeakGain; }
    double getMeanSquare() const noexcept { return meanSquare; }
    bool isPrimed() const noexcept { return primed; }

private:
    static constexpr int maxChannels = 2;

    // The gain that would bring a K-weighted mean square to the target.
    struct TargetGain
    {
        explicit TargetGain (const Settings& s) noexcept;
        float operator() (double meanSquare) const noexcept;

        float scale;         // 10^((target - 0.5 + 0.691) / 20)
        float ceiling;       // min(+18 dB, maxGain)
        float floor;         // min(-6 dB, maxGain)
    };

    template <int numChannels>
    void run (float* const* channels, int numSamples, const Settings& s) noexcept;
    void estimateFromStart (float* const* channels, int numChannels, int numSamples, const TargetGain& target) noexcept;

    double sampleRate = 44100.0;
    int channelsPrepared = 2;
    int lookAhead = 8;

    BiquadCoefficients shelf, highPass;
    std::array<BiquadState, maxChannels> shelfStates {}, highPassStates {};

    double meanSquare = 1.0e-7;
    double integration = 0.0;   // 400 ms per sample
    bool primed = false;
    double rawSum = 0.0;
    juce::int64 rawFrames = 0;
    juce::int64 primingSamples = 1; // 400 ms

    float gain = 1.0f;
    float gainSmoothing = 0.0f; // 2 s per sample

    std::vector<float> rings;   // `lookAhead` samples per channel, channel 0 first
    int writeIndex = 0;
    std::array<std::array<float, 3>, maxChannels> history {}; // the last three gained inputs, oldest first
    float truePeakGain = 1.0f;
    float truePeakAttack = 0.0f, truePeakRelease = 0.0f;

    // Scratch rows of one slice of a block, kept here so the render thread
    // neither allocates nor puts kilobytes on the host's stack.
    static constexpr int sliceLength = 256;
    struct SliceWork
    {
        float weighted[sliceLength];
        float gains[sliceLength];
        float gained[sliceLength + 3];
        float peaks[sliceLength];
    } work {};
};
