#pragma once

#include "chain/ParameterIds.h"
#include "rules/DecisionRecords.h"
#include "rules/Macros.h"
#include "rules/TrackFeatures.h"
#include "rules/UserOverrides.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A decision that freezes: the first four passes after a reset decide (and
// are stored), later passes repeat the fourth until the next reset without
// deciding at all.
template <typename Record, typename Decide>
Record frozenAfterFourPasses (Decide&& decide, Record& stored, int& passes)
{
    if (passes > 3)
        return stored;
    stored = decide();
    ++passes;
    return stored;
}

// The same freeze for a decision drawn from the track's level and peaks: a
// pass made before the track was first heard decides from silence, so it is
// used for that tick but neither stored nor counted. Otherwise a track that
// enters late (a voice after the intro) would keep what its silence decided.
template <typename Record, typename Decide>
Record frozenAfterFourHeardPasses (Decide&& decide, Record& stored, int& passes, bool heard)
{
    if (passes <= 3 && ! heard)
        return decide();
    return frozenAfterFourPasses (std::forward<Decide> (decide), stored, passes);
}

// What the rule engine keeps from one tick to the next: a plain value, so
// starting a part of it over is an assignment from a default.
struct MixState
{
    static constexpr float noneRecorded = -999.0f;

    // Cleared when the render thread takes an analysis reset (`perMix = {}`):
    // the mix starts over, the instrument found so far stays.
    struct PerMix
    {
        // The song's brightness while the map is still being heard.
        double mapBrightSum = 0.0;
        std::int64_t mapBrightCount = 0;
        float mapBright = 0.0f;
        float mapBrightPeak = 0.0f;

        int autoPanTicks = 0;
        float topScale = 1.0f;
        float rideDb = 0.0f;
        int eqPassCount = 0;
        int compPassCount = 0;
        int satPassCount = 0;
        int primedTicks = 0;
        float mapHeldBal = 0.0f; // the hub's level offset, held while the map is learned
        int autoVolumeTicks = 0;
        float correctionDb = 0.0f;
        bool correctionDone = false;
        bool bleedDetected = false;
        bool gateSwitchedOn = false;
        bool polarityChecked = false;
        int clapStableTicks = 0;
        std::string lastJobsKey;
        std::string heldInstrumentKey;
        std::string roleKey; // the role the window's texts describe

        // Ticks in which the engine showed its own send level on the reverb
        // and delay knobs; it does so for the first eight after a reset.
        int reverbKnobTicks = 0;
        int delayKnobTicks = 0;
    } perMix;

    // The session generation last seen; a newer one starts the mix over.
    int seenHubGeneration = 0;

    // The session file: the genre text last taken from it (only a change of
    // the text acts), and the ticks counted towards the next reading of its
    // engineer and live flag (every fourth).
    std::string sessionGenre;
    int sessionFileTick = 0;

    // The watched knobs' normalised values at the end of the last full
    // channel-strip tick (below -900: none recorded), and the lock seen last.
    float lastTrimPan = noneRecorded;
    float lastTrimVerb = noneRecorded;
    float lastOutTrim = noneRecorded;
    bool lastMixLock = false;
    bool autoLockDone = false;
    bool mixDecided = false;

    // A reset was asked for and the render thread has not taken it yet: the
    // map and pass counts the engine sees are stale until it has.
    bool resetPending = false;

    // Identity: the instrument the tick settled on, and the candidate that
    // must hold for 8 ticks before it replaces the detected one.
    std::string lastInstrumentKey;
    std::string detectedInstrument;
    std::string pendingInstrument;
    int pendingInstrumentTicks = 0;
    bool clapStarted = false;
    bool clapRetired = false;
    bool whisperStarted = false;

    // The last tick's measurements; the spectrum is fresh on some ticks only.
    TrackFeatures features;
    bool skipSpectrum = true;
    int spectrumTick = 0;
    float highBandEnergy = 0.0f;
    float lowBandEnergy = 0.0f;

    // The tempo heard in the onsets (0: none), how clearly, and whether it
    // disagrees with the host's.
    float detectedTempo = 0.0f;
    float tempoClarity = 0.0f;
    bool tempoMismatch = false;

    // The tempo the kick duck's release follows, as the tempo source chose it.
    float effectiveTempo = 0.0f;

    // The key heard so far: the track's spectrum summed per pitch class (C
    // first) over every fresh spectrum since the instance was made, and the
    // key that sum fits best once eight are in (its scale as a 12-bit mask,
    // 0 while none is known, and its name, "A minor").
    std::array<double, 12> chromaSums {};
    int chromaFrames = 0;
    int mapKeyMask = 0;
    std::string mapKey;

    // Following the session broadcast, decided afresh on every tick: whether
    // this tick follows, and the driving instance's macros if it does.
    bool followingBroadcast = false;
    MacroValues sessionMacros {};
    float depthScale = 1.0f; // the depth macro as a factor of the send levels

    // The song's energy: a slow average of the session level, and where this
    // tick's level sits above it (0..1).
    float energySlowDb = -120.0f;
    float songEnergy = 0.0f;

    // Placement and space: where the hub placed the track on this tick, and
    // the clash it found with another track (the frequency and depth of the
    // carve, or a clash with no frequency of its own).
    float hubPanTarget = 0.0f;
    bool hubClash = false;
    float hubClashFreqHz = 0.0f;
    float hubClashCutDb = 0.0f;
    float widthPercent = 100.0f;
    bool panSweepSwitch = false; // the engine's copy of the switch, refreshed late in each tick

    // Gain: the trim and fader offset smoothed towards the plan while the map
    // is learned, and the last volume the engine gave the knob.
    float mapHeldFg = 0.0f;
    float mapHeldFd = 0.0f;
    float lastAutoVolume = 0.0f;

    // This tick's two gain plans: one from the level just measured (its
    // clip and crest readouts), one from the song map's loud level when the map
    // has heard enough (the trim, fader and target the track is staged to).
    GainDecision measuredPlan;
    GainDecision mapPlan;

    // The decisions that freeze after four passes: the EQ's base bands (kept
    // through a reset until the next pass replaces them), the compressor and
    // saturation records.
    std::vector<EqBand> storedEqBands;
    CompressorDecision storedCompDecision;
    SaturationDecision storedSatDecision;

    // The band list the equaliser was last given, and the genre it was shaped for.
    std::vector<EqBand> eqBands;
    int genreIndex = 0;

    // The master bus: its last audible level, which the glue compressor's
    // threshold follows.
    std::optional<double> glueLevelDb;

    // Readouts for the window.
    float faderTargetDb = 0.0f;
    bool gainClipped = false;
    int eqBandCount = 0;

    // What the stage decisions leave for the window, beside the stages' own
    // settings: the compressor as decided (its gain reduction aimed at after
    // the punch), the saturation flags and console, the de-esser, and what the
    // vocal, space and pitch decisions report.
    struct StageReadouts
    {
        bool compActive = false;
        float compRatio = 1.0f;
        float compGainReductionDb = 0.0f;
        float compMixPct = 100.0f;
        bool satTape = false;
        bool satTube = false;
        bool satConsole = false;
        int consoleMode = 0; // 0 none, 1 "Neve", 2 "SSL"
        bool deEssActive = false;
        float deEssFreqHz = 0.0f;

        bool transientActive = false;
        float transientAmount = 0.0f;
        bool reverbOn = false;
        float reverbSendDb = -120.0f;
        bool delayOn = false;
        std::string keyText;

        // The features the window lists as active.
        bool vocalRider = false;
        bool multiComp = false;
        bool harshDuck = false;
        bool midSide = false;
    } readouts;
};

// The knobs whose moves the engine takes for the user's: the override a move
// claims, and where the tick records the knob's value to notice one.
struct WatchedKnob
{
    const char* id;
    float MixState::*recorded;
    UserOverride flag;
};

inline constexpr WatchedKnob watchedKnobs[] { { ParamId::trimPan, &MixState::lastTrimPan, panOverride },
                                              { ParamId::trimVerb, &MixState::lastTrimVerb, verbOverride },
                                              { ParamId::outTrim, &MixState::lastOutTrim, volOverride } };
