#pragma once

#include "rules/DecisionRecords.h"
#include "rules/TrackFeatures.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

class QuentaAudioProcessor;

// The rule engine of one instance: the half-second tick that turns what the
// render thread measured, the rulebook, the session hub and the user's moves
// into the chain's settings. It runs on the message thread only; every value
// it shares with the render thread is an atomic of the processor or a stage.
//
// The engine counts ticks, never time, so a test (or the offline renderer)
// drives it by calling `tick` and gets the same result every run.
class RuleEngine
{
public:
    explicit RuleEngine (QuentaAudioProcessor& owner);

    // One tick, every step in its fixed order. Never throws.
    void tick() noexcept;

    // Starts the mix over: the render thread forgets its song map on its next
    // block, the lock comes off and the pan is the engine's again. Inside a
    // restore of saved state the analysis and the lock are left as restored.
    void resetMixState (bool duringRestore);

    // --- Pure step rules, exposed for tests -------------------------------
    // The user moved a watched knob: it differs from the value recorded at
    // the end of the engine's last full tick by more than 0.004 (normalised).
    static bool movedByUser (float currentNormalised, float recordedNormalised) noexcept;

    // The mix is decided once the song map settled and, on a channel strip,
    // the equaliser has stored more than three passes.
    static bool mixIsDecided (bool mapSettled, bool masterBus, int eqPassCount) noexcept;

    // The pan the engine gives a track: its hub placement scaled by the width.
    static float autoPanTarget (float widthPercent, float hubPanTarget) noexcept;

    // --- State (one place for all of it) -----------------------------------
    static constexpr float noneRecorded = -999.0f;
    float lastTrimPan = noneRecorded;
    float lastTrimVerb = noneRecorded;
    float lastOutTrim = noneRecorded;
    bool lastMixLock = false;
    std::atomic<bool> mixDecided { false };
    std::string lastInstrumentKey;
    int autoPanTicks = 0;
    std::atomic<float> hubPanTarget { 0.0f };
    bool whisperStarted = false;

    // A reset was requested and the render thread has not taken it yet: the
    // map and pass counts the engine sees are stale until it has.
    bool resetPending = false;

    // The engine's copy of the pan-sweep switch, refreshed late in each tick.
    bool panSweepSwitch = false;

    // Track identity.
    std::string detectedInstrument;
    std::string heldInstrumentKey;
    std::string pendingInstrument;
    int pendingInstrumentTicks = 0;
    bool clapStarted = false;
    bool clapRetired = false;
    int clapStableTicks = 0;

    // Measurements of this tick.
    TrackFeatures features;
    bool skipSpectrum = true;
    int spectrumTick = 0;
    double mapBrightSum = 0.0;
    std::int64_t mapBrightCount = 0;
    std::atomic<float> mapBright { 0.0f };
    std::atomic<float> mapBrightPeak { 0.0f };
    std::atomic<float> highBandEnergy { 0.0f };
    std::atomic<float> lowBandEnergy { 0.0f };
    std::atomic<float> widthPercent { 100.0f };

    // Decision state cleared by an analysis reset.
    int eqPassCount = 0;
    int compPassCount = 0;
    int satPassCount = 0;
    float topScale = 1.0f;
    float rideDb = 0.0f;
    int primedTicks = 0;
    float mapHeldFg = 0.0f;
    float correctionDb = 0.0f;
    bool correctionDone = false;
    bool bleedDetected = false;
    bool gateSwitchedOn = false;
    bool polarityChecked = false;
    int autoVolumeTicks = 0;
    float lastAutoVolume = 0.0f;
    std::string lastJobsKey;
    GainDecision lastGainPlan;

    // Readouts for the window.
    std::atomic<float> faderTargetDb { 0.0f };
    std::atomic<bool> gainClipped { false };
    std::atomic<int> eqBandCount { 0 };

    // The newest input samples, oldest first, as of the last fresh spectrum.
    std::array<float, 4096> monoSnapshot {};

private:
    // The steps, in tick order.
    void finishAnalysisReset();
    void followHubGeneration();
    void detectOverrides();
    void syncRack();
    void applyLimiterCeiling();
    void applyResonanceStrength();
    void autoLock();
    void startReferenceAnalysis();
    void autoPan();
    void readSessionFile();
    void measureTrack();
    void detectTempo();
    void decideMasterBus();
    std::string instrumentStep();
    void setTrackFlags (const std::string& key);
    void neutralPath();
    void followBroadcast();
    void autoCorrect();
    void energyRide();
    void requestBrainDecision();
    void stageGain();
    void applyPluginJobs();
    void publishOutputOffsets();
    void publishRole (const std::string& key);
    void autoVolumeAndRide();
    void decideEq();
    void decideDynamics();
    void decideVocalAndSpace();
    void decidePitchAndKey();
    void vocalListener (const std::string& key);
    void recordTrims();

    // Parameter access by id; a parameter that does not exist reads 0 and
    // takes no writes.
    float plain (const char* id) const;
    float normalised (const char* id) const;
    bool on (const char* id) const { return plain (id) > 0.5f; }
    void setPlain (const char* id, float value);

    // Writes a knob the engine also watches for the user's moves, and records
    // the move as the engine's own so it is never taken for the user's.
    void moveWatched (const char* id, float value);

    bool mapSettledForEngine() const;
    bool useMapLevel() const;

    QuentaAudioProcessor& owner;
};
