#pragma once

#include "chain/DeEsser.h"
#include "chain/HighBandCompressor.h"
#include "chain/KickDucker.h"
#include "chain/LoudnessNormaliser.h"
#include "chain/PitchCorrector.h"
#include "chain/SaturationStage.h"
#include "chain/StereoStage.h"
#include "chain/TransientShaper.h"
#include "chain/VocalCleanup.h"
#include "chain/VocalRider.h"
#include "hub/Roles.h"
#include "rules/DecisionRecords.h"
#include "rules/RackChoices.h"
#include "rules/TickInputs.h"

#include <array>
#include <bitset>
#include <optional>
#include <string>
#include <vector>

// Everything one tick decided, for the one applier that writes it into the
// stages, the chain, the processor's shared flags and the host parameters.
// A target left empty is not touched.
//
// The parameters and overrides also serve the tick itself: they start as
// the inputs' values and every move the tick makes shows in them at once, so
// a later step reads what an earlier one decided.
struct TickTargets
{
    explicit TickTargets (const TickInputs& inputs) : parameters (inputs.parameters), overrides (inputs.overrides) {}

    // Parameters, moved with host notification in this order.
    struct Move
    {
        std::string id;
        float plain;
    };
    ParameterSnapshot parameters;
    std::vector<Move> moves;

    void move (const std::string& id, float plain)
    {
        if (parameters.move (id, plain))
            moves.push_back ({ id, plain });
    }

    // The ten overrides; only the flags the tick wrote are written back, so
    // a clear by the render thread in the meantime is not undone.
    OverrideFlags overrides;
    std::bitset<numOverrides> overridesWritten;

    void setOverride (UserOverride which, bool on)
    {
        overrides[(size_t) which] = on;
        overridesWritten.set ((size_t) which);
    }

    // Requests to the render thread and the analysis-service client.
    bool requestAnalysisReset = false;
    bool resetServiceAttempts = false;

    // The captured reference song goes to its analysis.
    bool startReferenceAnalysis = false;

    // Settings of the chain and its stages.
    std::optional<float> limiterCeiling;     // linear
    std::optional<float> resonanceStrength;  // 0..1
    std::optional<bool> instrumentUnknown;
    std::optional<bool> isKickSource;
    std::optional<bool> duckUnderKick;
    std::optional<float> fileGainDb;
    std::optional<float> faderDb;
    std::optional<std::vector<EqBand>> eqBands;
    std::optional<CompressorDecision> mainCompressor;
    std::optional<CompressorDecision> secondCompressor;
    std::optional<SaturationStage::Settings> saturation;
    std::optional<DeEsser::Settings> deEsser;
    std::optional<TransientShaper::Settings> transientShaper;
    std::optional<SendsDecision> sends;
    std::optional<VocalRider::Settings> vocalRider;
    std::optional<StereoStage::Settings> stereo;
    std::optional<KickDucker::Settings> kickDucker;
    std::optional<float> rackReverbMix; // wet share of a hosted reverb, 0..1
    std::optional<float> rackDelayMix;

    // The vocal clean-up and the pitch corrector, and whether each runs; the
    // clean-up's switch carries its delay into the latency report with it, the
    // corrector's delay counts while it is on and no plug-in takes its place.
    std::optional<VocalCleanup::Settings> vocalCleanup;
    std::optional<bool> cleanVocal;
    std::optional<PitchCorrector::Settings> pitchCorrector;
    std::optional<bool> pitchActive;
    std::optional<bool> pitchLatencyIncluded;
    std::optional<HighBandCompressor::Settings> highBandCompressor;
    std::optional<LoudnessNormaliser::Settings> loudnessNormaliser;

    struct PanSweepTarget
    {
        bool active;
        float depth;
    };
    std::optional<PanSweepTarget> panSweep;

    // The song's energy, which the lo-fi stage's section choice follows.
    std::optional<float> songEnergy;

    // The held fader offset and hub balance of the map, which preparation starts from.
    std::optional<float> heldFaderDb;
    std::optional<float> heldBalanceDb;

    // This instance drives the session: its macros and style go to the hub.
    struct Broadcast
    {
        MacroValues macros;
        std::string style;
    };
    std::optional<Broadcast> broadcast;
    bool endBroadcast = false; // it drove the session and has stopped

    // The master bus's spatial switch, which the hub's placement follows.
    std::optional<bool> spatialEnabled;

    // The session file: its live flag, which the render thread reads, and a
    // new engineer taken from it, which also makes the style no longer the
    // one picked in this window.
    std::optional<bool> sessionLive;
    std::optional<std::string> sessionEngineer;

    // Plug-ins the rulebook's jobs choose for rack slots; the rack loads them later.
    struct RackChoice
    {
        int slot;
        std::string identifier;
        std::string format;
    };
    std::vector<RackChoice> rackChoices;

    // Parameter hints for the plug-ins hosted in the slots, by slot.
    std::array<std::optional<std::vector<RackParameterHint>>, kNumRackSlots> rackHints;

    // What each rack slot should host, from the rack sync.
    std::optional<std::array<RackSlotCommand, kNumRackSlots>> rackCommands;

    // The listening engines.
    enum class Classifier { keep, start, stop };
    Classifier classifier = Classifier::keep;
    std::optional<bool> feedClassifier;
    bool startTranscriber = false;
    std::optional<bool> feedTranscriber;

    // Readouts the processor keeps for the window.
    std::optional<int> dynamicsClass; // 0 squashed, 1 normal, 2 dynamic
    std::optional<std::string> detectedInstrumentLabel;

    struct Role
    {
        std::string key;
        RoleDescription description;
        int confidence;
    };
    std::optional<Role> role;
    bool clearRole = false;

    // What this track's record in the hub shows the window after the publication.
    std::optional<float> publishedLevelDb;
    std::optional<bool> publishedSettled;
};
