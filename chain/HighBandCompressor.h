#pragma once

#include "chain/LinkwitzRiley4.h"
#include "chain/PublishedSettings.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

// The master bus's answer to harsh highs: a 4th-order Linkwitz-Riley split,
// and the band above it turned down by one linked power envelope of both
// channels. Below the threshold the band passes at unity, so the output is the
// all-pass sum of the two bands.
class HighBandCompressor
{
public:
    struct Settings
    {
        bool enabled = false;
        float crossoverHz = 5000.0f;
        float thresholdDb = -28.0f; // of the high band's mean power per channel
        float ratio = 3.0f;
    };

    HighBandCompressor() = default;

    // Takes the newest settings with a crossover for the new rate, sets the
    // 5 ms / 120 ms envelope times and clears the filters and the envelope.
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // Channels 0 and 1; a mono block compresses its one channel. Switching
    // on or off fades between the dry and the compressed signal over 20 ms
    // (the split's phase would otherwise step the waveform).
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    // Message thread: hands a whole set over, with the crossover computed
    // from it for the prepared rate, so the split and the switch change in
    // the same block. A ratio below 1 counts as 1.
    void publish (const Settings& settings) noexcept;
    const Settings& published() const noexcept { return handed.published().settings; }

    // Render-thread state, for tests between blocks.
    double getEnvelope() const noexcept { return envelope; }
    const Settings& inUse() const noexcept { return handed.inUse().settings; }

private:
    struct HandedSet
    {
        Settings settings;
        LinkwitzRiley4::Coefficients crossover;
        double sampleRate = 0.0;
    };

    // The envelope a prepare starts from (linear power).
    static constexpr double startEnvelope = 1.0e-6;

    void compress (float* left, float* right, int numSamples) noexcept;
    void compressMono (float* samples, int numSamples) noexcept;
    void compressSlice (float* const* channels, int numChannels, int numSamples) noexcept;

    std::atomic<double> sampleRate { 44100.0 };
    PublishedSettings<HandedSet> handed;
    LinkwitzRiley4Crossover split;
    LinkwitzRiley4Crossover monoSplit;

    double envelope = startEnvelope;
    double attack = 0.0, release = 0.0;

    // The share of the compressed signal in the output, and its step per
    // sample while switching.
    float wet = 0.0f;
    float fadeStep = 1.0f;

    // Dry copies of one slice while a switch fades, and the rows of one
    // slice of the compressor's passes, kept here so the render thread
    // neither allocates nor puts kilobytes on the host's stack.
    static constexpr int fadeSlice = 256;
    float dryCopy[2][fadeSlice] {};

    static constexpr int sliceLength = 256;
    struct SliceWork
    {
        float low[2][sliceLength];
        float high[2][sliceLength];
        float power[sliceLength]; // the envelope, then the band's gain
    } work {};
};
