#pragma once

#include <juce_core/juce_core.h>

// What the listening engines have heard, taken whole at one moment so the
// rule engine's tick reads it as one of its inputs.

struct ClassifierResult
{
    bool modelReady = false; // the model loaded and the engine listened
    bool hasResult = false;  // at least one round named a label
    float score = 0.0f;      // similarity of `label`
    float margin = -1.0f;    // lead of `label` over the runner-up
    juce::String label, genre;

    // The rule engine takes the label only with a model, a label and a clear lead.
    bool usable() const noexcept { return modelReady && hasResult && margin > 0.06f; }
};

struct TranscriberResult
{
    bool modelLoaded = false;
    float wordsPerSecond = 0.0f;
    float sibilantsPerSecond = 0.0f;
    juce::String transcript;
};
