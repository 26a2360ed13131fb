#pragma once

#include "chain/Biquad.h"
#include "chain/PublishedSettings.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

// Brings the master toward a loudness target and holds it under a true-peak
// ceiling. Loudness is measured through an approximation of the BS.1770
// K-weighting (a +4 dB shelf at 1500 Hz and a 38 Hz high-pass) integrated over
// 400 ms, the weighted powers of the channels summed as BS.1770 sums them (a
// mean over the channels would read a stereo master 3 LU low and push it 3 LU
// past every target); the gain follows it over 2 s, at most +18 / -6 dB and
// never above `maxGain`, and silence is never raised. Through silence and
// while the host's transport stands still the loudness and the gain hold
// where the program left them. The ceiling holds for
// the true peak: the input is oversampled four times by a polyphase
// interpolator, in the manner of BS.1770's annex, the wave's peak near each
// point found by a parabola, and the gain is capped, ahead of the audio, at
// what keeps every estimated peak a tenth of a dB under the ceiling; the cap
// comes down over the look-ahead and goes back up over 100 ms. The
// output is the input delayed by the look-ahead, which belongs in the
// reported latency.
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

    // Render thread, before a block: whether the host's transport stands
    // still (the program is not playing), which holds the loudness and the gain.
    void setProgramStopped (bool stopped) noexcept { programStopped = stopped; }

    int getLatencySamples() const noexcept { return lookAhead; }

    PublishedSettings<Settings> settings;

    // The K-weighted loudness at the end of the last processed block.
    std::atomic<float> masterLoudnessLufs { -70.0f };

    // Render-thread state, for tests between blocks: the loudness gain, and
    // the share of it the true-peak cap leaves.
    float getGain() const noexcept { return gain; }
    float getTruePeakGain() const noexcept { return peakShare; }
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

    double meanSquare = 1.0e-7;      // the program's, for the gain (held through silence)
    double heardMeanSquare = 1.0e-7; // all that was heard, for the readout
    double integration = 0.0;   // 400 ms per sample
    bool primed = false;
    double rawSum = 0.0;
    juce::int64 rawFrames = 0;
    juce::int64 primingSamples = 1; // 400 ms

    float gain = 1.0f;
    float gainSmoothing = 0.0f; // 2 s per sample

    // Samples in a row whose weighted power is that of silence; past
    // `silenceBridge` (10 ms) of them the loudness and the gain hold.
    juce::int64 silentRun = 0;
    int silenceBridge = 1;
    bool programStopped = false;

    std::vector<float> rings;   // `lookAhead` samples per channel, channel 0 first
    int writeIndex = 0;

    // The true-peak estimate: each step's four points (a sample and three
    // between it and the next) come from the last `interpolatorTaps` inputs,
    // `interpolatorDelay` samples behind the newest.
    static constexpr int interpolatorTaps = 12, interpolatorDelay = 6;
    std::array<std::array<float, interpolatorTaps - 1>, maxChannels> history {}; // the last inputs, oldest first
    std::array<float, maxChannels> lastPoint {};                                   // the last step's last point

    // The cap on the share of the loudness gain: the smallest share any step
    // of the last `holdLength` asked for, averaged over the last
    // `rampLength` steps, so it comes down in a straight line and is at or
    // under every share asked for by the time the audio that asked for it
    // comes out. The share in force goes back up over 100 ms.
    int holdLength = 1, rampLength = 1;
    struct Held
    {
        float share;
        juce::int64 step;
    };
    std::vector<Held> held;              // the hold's candidates, a ring of increasing shares
    int heldFirst = 0, heldCount = 0;
    std::vector<float> ramp;             // the last `rampLength` held shares
    int rampIndex = 0;
    double rampSum = 0.0;
    juce::int64 step = 0, stepsUnasked = 0;
    float peakShare = 1.0f;
    float peakRelease = 0.0f;

    // Scratch rows of one slice of a block, kept here so the render thread
    // neither allocates nor puts kilobytes on the host's stack.
    static constexpr int sliceLength = 256;
    struct SliceWork
    {
        float weighted[sliceLength];
        float gains[sliceLength];
        float input[sliceLength + interpolatorTaps - 1];
        float between[3][sliceLength];
        float previous[sliceLength];
        float points[sliceLength];
        float peaks[sliceLength];
    } work {};

    float capAfter (float asked) noexcept;
};
