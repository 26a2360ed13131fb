#pragma once

#include "LoudnessMeasure.h"

#include <juce_core/juce_core.h>

#include <optional>

class QuentaAudioProcessor;
struct UiSnapshot;

// What a session's master made of the mix: its loudness and true peak as a
// standard meter reads the rendered file, the normaliser's own reading while
// the session played, and the master chain's settings in force at the end of
// the render.
struct MasterSummary
{
    LoudnessMeasure measured;
    std::optional<float> normaliserLufs;

    bool normaliserOn = false;
    float targetLufs = 0.0f, ceilingDbtp = 0.0f, maxGainDb = 0.0f;
    float limiterCeilingDbfs = 0.0f;
    bool glueOn = false;
    float glueRatio = 1.0f, glueThresholdDb = 0.0f;
    int eqBands = 0;
    bool console = false, tape = false;
    bool highBandCompressor = false;
    bool monoLows = false;
    float monoLowsHz = 0.0f;
    bool sideLift = false;
    float sideLiftDb = 0.0f, sideLiftHz = 0.0f;
    int latencySamples = 0;
};

// `shown` is the master's UI snapshot; `measured` is what a meter read of the
// rendered session; `normaliserLufs` what the master's normaliser read while
// it played (nothing: it heard none).
MasterSummary summariseMaster (const QuentaAudioProcessor& master, const UiSnapshot& shown, const LoudnessMeasure& measured,
                               std::optional<float> normaliserLufs);

// One line for the renderer's summary.
juce::String masterSummaryLine (const MasterSummary& summary);
