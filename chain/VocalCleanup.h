#pragma once

#include "chain/RealFft.h"
#include "chain/Biquad.h"
#include "chain/PublishedSettings.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

// Clean-up for a vocal before anything else touches it: a bell that cuts the
// mud, a spectral denoiser, and a leveler that pulls loud passages toward a
// target and rounds peaks off below a ceiling.
//
// The denoiser learns a noise floor per frequency bin (it follows every dip at
// once and rises by 0.08 % per frame) and turns each bin down toward the floor
// gain when it sits near that floor. It works on 1024-sample frames every 256
// samples with a Hann window on the way in and out, so the track comes out
// exactly 1024 samples late; the processor reports that delay while the
// stage is in the track's path (`delaysTrack`). Both channels share the floor
// and the gains, so the stereo image does not wander.
class VocalCleanup
{
public:
    struct Settings
    {
        float floorGain = 0.2f;       // the denoiser's lowest gain, linear 0..1
        float sensitivity = 1.5f;     // threshold = (sensitivity + 1) x noise floor
        float demudHz = 300.0f;       // bell centre, used clamped to 50..1000 Hz
        float demudDb = 2.5f;         // the bell cuts by |demudDb| whatever its sign
        float demudQ = 1.0f;          // used at least 0.3
        float levelTargetDb = -18.0f; // leveler target RMS
        float levelCeilingDb = -1.0f; // peaks stay below it
        float levelStrength = 0.6f;   // share of the excess over the target taken off, 0..1
    };

    static constexpr int frameSize = 1024;
    static constexpr int hopSize = 256;
    static constexpr int numBins = frameSize / 2 + 1;

    // The delay the denoiser adds, in samples.
    static constexpr int latencySamples = frameSize;

    // A bin's noise floor never falls below where preparation starts it, so a
    // stretch of digital silence (magnitude exactly 0) cannot pin it at 0,
    // where rising by a factor would leave it for good.
    static constexpr float startingNoiseFloor = 1.0e-4f;

    VocalCleanup();
    ~VocalCleanup();

    // Message thread: sizes everything and clears the rings, the learned floor
    // and the gains.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Render thread: runs the three steps on the first min(prepared, block)
    // channels. The chain calls it only while `enabled` is set.
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    // Render thread: delays the block as `process` does and changes nothing
    // else, through the same rings, so switching between the two is seamless.
    void passThrough (const juce::dsp::AudioBlock<float>& block) noexcept;

    // The stage's delay is in the track's path: it cleans, or it keeps its
    // delay (`denoiserLatencyIncluded` alone, for a track whose ticks are
    // yet to switch the clean-up on), and the chain passes the track
    // through it either way.
    bool delaysTrack() const noexcept { return enabled.load() || denoiserLatencyIncluded.load(); }

    // What the processor adds to its reported latency for this stage: the
    // delay the track's path has.
    int reportedLatency() const noexcept { return delaysTrack() ? latencySamples : 0; }

    // Set by the rule engine, together; `denoiserLatencyIncluded` alone
    // holds the delay for a track whose clean-up is still to be decided.
    std::atomic<bool> enabled { false };
    std::atomic<bool> denoiserLatencyIncluded { false };
    PublishedSettings<Settings> settings;

    // For tests: the gain each bin's denoiser applies now, and its floor.
    float binGain (int bin) const noexcept { return gains[(size_t) bin]; }
    float binNoiseFloor (int bin) const noexcept { return noiseFloor[(size_t) bin]; }

private:
    struct DenoiseChannel
    {
        std::vector<float> input, output, frame;
        int position = 0;
        int hop = 0;
    };

    void takeSettings() noexcept;
    void demud (const juce::dsp::AudioBlock<float>& block, int numChannels) noexcept;
    void denoiseChannels (const juce::dsp::AudioBlock<float>& block, int numChannels, bool spectral) noexcept;
    void denoise (DenoiseChannel& channel, float* samples, int numSamples, bool spectral) noexcept;
    bool exchange (DenoiseChannel& channel, float* samples, int run) noexcept;
    void processFrame (DenoiseChannel& channel) noexcept;
    void processFramePair (DenoiseChannel& first, DenoiseChannel& second) noexcept;
    void windowFrame (DenoiseChannel& channel) noexcept;
    void applyBinGains (float* bins) noexcept;
    void overlapAdd (DenoiseChannel& channel) noexcept;
    void passFrame (DenoiseChannel& channel) noexcept;
    void level (const juce::dsp::AudioBlock<float>& block, int numChannels) noexcept;

    double sampleRate = 44100.0;
    int channels = 2;

    std::unique_ptr<RealFft> fft;
    std::array<DenoiseChannel, 2> denoisers;
    std::vector<float> window;
    std::vector<float> noiseFloor, gains, binScale;

    BiquadCoefficients demudCoefficients;
    std::array<BiquadState, 2> demudFilters;

    double levelMeanSquare = 1.0e-4;
};
