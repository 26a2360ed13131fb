#pragma once

#include "chain/PitchCorrector.h"
#include "chain/RackEngine.h"
#include "chain/SaturationStage.h"
#include "chain/StereoStage.h"
#include "rules/BrainClient.h"
#include "rules/Macros.h"
#include "rules/ParameterSnapshot.h"
#include "rules/RackChoices.h"
#include "rules/RulebookSnapshot.h"
#include "rules/SessionFile.h"
#include "rules/UserOverrides.h"
#include "rules/listening/ListeningResults.h"

#include <array>
#include <cstdint>
#include <memory>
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
    std::string currentStyle;   // the style whose rulebook file is in force
    bool rulebookLoaded = false; // false after a load failed, though the previous book still rules

    // The analysis service's reply when the client is enabled and holds a
    // valid one; null otherwise, and then every decision is the rulebook's.
    // The tick's service step fills it in, so only the decisions after that
    // step see it.
    std::shared_ptr<const BrainClient::Blob> serviceReply;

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
    bool levelPrimed = false;   // audible input has been heard since the last reset

    // Brightness (residual over full level, dB) of the input and the output,
    // and the channels' correlation.
    float inputBrightnessDb = 0.0f;
    float outputBrightnessDb = 0.0f;
    float stereoCorrelation = 1.0f;

    // The frame-to-frame rises of the input's bright mean square and that
    // mean square, in storage order, how many were ever written, the length
    // of a frame in seconds and the host's tempo.
    std::vector<float> onsetFlux, onsetLevels;
    std::uint64_t onsetCount = 0;
    double onsetFrameSeconds = 0.0;
    float hostBpm = 0.0f;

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

    // The session's level as the solver last placed it, and this track's level
    // offset in that placement.
    float sessionLevelDb = -120.0f;
    float hubLevelOffsetDb = 0.0f;

    // The session broadcast: which instance drives it (this one is `ownId`),
    // its style and the six macros it hands out.
    struct Broadcast
    {
        int ownId = 0;
        bool active = false;
        int driverId = -1;
        std::string style;
        MacroValues macros { 100.0f, 100.0f, 100.0f, 100.0f, 100.0f, 0.0f };
    } broadcast;

    // How each rack slot chooses its plug-in (0 my_plugins.json, 1 built-in,
    // 2 the user's choice), and which slots hold a plug-in ready to play
    // through this tick (not one the rack sync is about to replace).
    std::array<int, kNumRackSlots> rackSlotModes {};
    std::array<bool, kNumRackSlots> rackSlotReady {};

    // The plug-in picked for each slot in this instance, the assignments of
    // `my_plugins.json`, and each slot's last started load.
    std::array<PluginChoice, kNumRackSlots> rackSlotChoices;
    PluginChoices myPlugins;
    std::array<std::string, kNumRackSlots> rackLoadedIdentifiers;

    // The reference capture's state (the window asks for an analysis with 2).
    int referenceCaptureState = 0;

    // What `session.json` says now, and the engineer last taken from it (or
    // from saved state, which counts as taken).
    SessionFileKeys sessionFile;
    std::string sessionEngineer;

    // Stage settings as last published, for decisions that keep some of them.
    SaturationStage::Settings saturation;
    StereoStage::Settings stereo;
    PitchCorrector::Settings pitchCorrector;
};
