#pragma once

#include "chain/SaturationStage.h"
#include "chain/StereoStage.h"
#include "rules/ParameterSnapshot.h"
#include "rules/RulebookSnapshot.h"
#include "rules/UserOverrides.h"
#include "rules/listening/ListeningResults.h"

#include <cstdint>
#include <string>
#include <vector>

// Everything one rule-engine tick reads, gathered by the processor as the
// tick starts: the parameters, what the render thread measured, the song
// map, the session's placement of this track, the classifier's result and the
// rulebook in force. A tick never reads anything else, so a decision is a
// function of these, the rulebook and the mix state.
struct TickInputs
{
    ParameterSnapshot parameters;
    OverrideFlags overrides {};

    RulebookPtr rulebook = emptyRulebook();
    std::string rulebookStatus; // the style name the window shows

    std::string trackName;
    std::string userRole;  // the role the user chose, empty for the system's
    double sampleRate = 44100.0;
    bool offline = false;  // the host renders faster than real time

    // The render thread took a requested analysis reset since the last tick.
    bool analysisResetTaken = false;

    // Input meters.
    float inputRmsDb = -120.0f;
    float inputPeakDb = -120.0f;
    double inputPeakHold = 0.0; // the largest input magnitude since the last reset

    // The song map.
    struct SongMapFigures
    {
        bool settled = false;
        float coveredSeconds = 0.0f;
        float loudDb = -120.0f;
        float floorDb = -120.0f;
        float activePercent = 0.0f;
        float dynamicRangeDb = 0.0f;
    } map;

    // The newest input samples, oldest first, and how many were ever written.
    std::vector<float> monoSnapshot;
    std::uint64_t monoSamplesWritten = 0;

    // The held volume and hub balance of a settled map.
    float heldFaderDb = 0.0f;
    float heldBalanceDb = 0.0f;

    // The pan sweep as the render thread left it.
    struct PanSweepState
    {
        bool active = false;
        float depth = 0.0f;
        double phase = 0.0;
    } panSweep;

    // The instrument classifier's published result, taken whole.
    ClassifierResult classifier;

    // The session: its re-listen generation, and whether any track sings the lead.
    int hubGeneration = 0;
    bool sessionHasLeadVocal = false;

    // Stage settings as last published, for decisions that keep some of them.
    SaturationStage::Settings saturation;
    StereoStage::Settings stereo;
};
