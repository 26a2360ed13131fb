#pragma once

#include "chain/VectorLanes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

// The framework's reverb (juce::Reverb, a Freeverb: per channel eight damped
// combs in parallel and four all-passes in series, the same tunings and
// stereo spread, input gain, wet and dry scaling and 10 ms parameter glides),
// computed so that it vectorises: the sixteen combs run side by side in
// vector lanes, four samples at a time, and each all-pass runs over a whole
// chunk. Every comb and all-pass does the framework's arithmetic in the
// framework's order (less its x86 denormal flush, which the render thread's
// flush-to-zero makes redundant), so the output matches juce::Reverb within
// float rounding (the test holds the two within 1e-5 on noise). Where the CPU
// has AVX2, each channel's eight combs run as the eight lanes of one vector.
class FreeverbStereo
{
public:
    using Parameters = juce::Reverb::Parameters;

    FreeverbStereo();

    // Takes new settings; the gains, damping and room size glide to them.
    void setParameters (const Parameters& newParameters) noexcept;
    const Parameters& getParameters() const noexcept { return parameters; }

    // Sizes the delay lines for the rate (allocates: call before processing)
    // and clears them.
    void setSampleRate (double sampleRate);

    // Clears the delay lines and the comb filters' damping states.
    void reset() noexcept;

    void processStereo (float* left, float* right, int numSamples) noexcept;
    void processMono (float* samples, int numSamples) noexcept;

    // The combs run eight lanes wide where the CPU can; tests turn that off
    // to run the four-lane form on such a CPU too.
    void setWideLanes (bool wide) noexcept { wideLanes = wide && quenta::lanes::wideLanesAvailable(); }

    static constexpr int numCombs = 8, numAllPasses = 4;

private:
    struct Line
    {
        int offset = 0, size = 0, index = 0;
    };

    // Chunks never exceed this or the shortest line, so no line reads a value
    // written within the same chunk.
    static constexpr int maxChunk = 256;

    void processChunk (float* left, float* right, int numSamples, bool stereo) noexcept;
    template <int numGroups>
    void runCombs (const float* input, const float* damp, const float* feedback, int numSamples) noexcept;
    void runStereoCombs (const float* input, const float* damp, const float* feedback, int numSamples) noexcept;
    void runMonoCombs (const float* input, const float* damp, const float* feedback, int numSamples) noexcept;
    void runAllPasses (float* samples, int channel, int numSamples) noexcept;
    template <bool steadyCoefficients>
    void runChannelCombsWide (int channel, const float* input, const float* damp, const float* feedback, int numSamples) noexcept;
    void runCombsWide (int channel, const float* input, const float* damp, const float* feedback, int numSamples,
                       bool steadyCoefficients) noexcept;
    float* lineData (const Line& line) noexcept { return storage.data() + line.offset; }

    Parameters parameters;
    float gain = 0.015f;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;

    std::vector<float> storage;
    std::array<std::array<Line, numCombs>, 2> combs {};
    std::array<std::array<Line, numAllPasses>, 2> allPasses {};
    std::array<std::array<float, numCombs>, 2> combLast {};
    int chunkLimit = 1;
    bool wideLanes = quenta::lanes::wideLanesAvailable();

    // Per-chunk work areas: the input, the glides and each channel's comb sum.
    alignas (16) std::array<float, maxChunk> inputChunk {};
    alignas (16) std::array<float, maxChunk> dampChunk {};
    alignas (16) std::array<float, maxChunk> feedbackChunk {};
    alignas (16) std::array<std::array<float, maxChunk>, 2> combSums {};
};
