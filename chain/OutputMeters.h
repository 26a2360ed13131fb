#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// Level, crest and brightness of the processed output, measured on the first
// two channels after the clean fades.
class OutputMeters
{
public:
    void reset();
    void measure (const juce::AudioBuffer<float>& buffer, int numSamples);

    double outputMeanSquare = 0.0;
    double outputResidualMeanSquare = 0.0;
    float outputPeak = 0.0f;
    float outputBrightnessState = 0.0f;
    std::atomic<float> outputCrestDb { 0.0f };
    std::atomic<float> outputBrightnessDb { 0.0f };
};
