#pragma once

#include "rules/StopToken.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <vector>

// An on-device speech-to-text model, shared by the vocal transcriber and the
// voice commands. The model library stays behind this interface.
class SpeechModel
{
public:
    static constexpr double inputRate = 16000.0;

    virtual ~SpeechModel() = default;

    // Transcribes mono samples at 16 kHz in English with greedy sampling,
    // carrying no context from earlier calls and printing nothing. On success
    // `segments` holds the model's segment texts in order, as it wrote them
    // (UTF-8, usually with a leading space). False when the run failed or was
    // stopped through `stop`. One model serves one thread at a time.
    virtual bool transcribe (const float* samples, int numSamples, int threads, StopToken& stop,
                             std::vector<std::string>& segments) = 0;
};

// Loads a model file with the installed speech library; nullptr when the file
// cannot be loaded or no library was built in. `useGpu` false keeps the model
// on the processor cores; true leaves the choice to the library.
std::unique_ptr<SpeechModel> loadSpeechModel (const juce::File& modelFile, bool useGpu);
