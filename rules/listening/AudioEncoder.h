#pragma once

#include "rules/StopToken.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// The classifier's audio model: ten seconds of mono audio at 48 kHz in, one
// embedding out. The model library stays behind this interface, so the
// engine and its tests never depend on it.
class AudioEncoder
{
public:
    static constexpr int inputSamples = 480000;
    static constexpr double inputRate = 48000.0;

    virtual ~AudioEncoder() = default;

    // Runs the model on `inputSamples` samples. False when the run failed or
    // was stopped through `stop`; `embedding` then holds nothing of use. One
    // encoder serves every instance in the process, so this must be safe to
    // call from several threads at once.
    virtual bool encode (const float* input, std::vector<float>& embedding, StopToken& stop) = 0;
};

// Opens the model file with the installed model library; nullptr when the
// file cannot be opened or no library was built in.
std::unique_ptr<AudioEncoder> openAudioEncoder (const juce::File& modelFile);
