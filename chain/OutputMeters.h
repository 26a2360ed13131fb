#pragma once

#include "chain/BlockSmoothing.h"
#include "chain/BrightnessLowPass.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// Level, crest and brightness of the processed output, measured on the first
// two channels after the clean fades.
class OutputMeters
{
public:
    // The meters follow over fixed times at any rate and block size.
    void prepare (double sampleRate) noexcept;
    void reset();
    void measure (const juce::AudioBuffer<float>& buffer, int numSamples);

    double outputMeanSquare = 0.0;
    double outputResidualMeanSquare = 0.0;
    float outputPeak = 0.0f;
    float outputBrightnessState = 0.0f;
    std::atomic<float> outputCrestDb { 0.0f };
    std::atomic<float> outputBrightnessDb { 0.0f };

private:
    // Level and brightness over about 0.26 s; the peak falls back over about 11 s.
    quenta::BlockSmoothing levelSmoothing { 0.96 };
    quenta::BlockSmoothing peakSmoothing { 0.999 };
    quenta::BrightnessLowPass brightnessLowPass;
};
