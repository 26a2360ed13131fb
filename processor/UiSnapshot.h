#pragma once

#include "chain/CompressorStage.h"
#include "chain/DeEsser.h"
#include "chain/SaturationStage.h"
#include "chain/SendBus.h"
#include "rules/DecisionRecords.h"

#include <juce_core/juce_core.h>

#include <vector>

class QuentaAudioProcessor;

// Everything the window shows of one instance, copied at one moment: meters,
// the rule engine's decisions, the song map, the session's counts, what the
// listening engines heard, and a few texts composed for reading. It holds no
// pointer into the processor, so it stays valid whatever the processor does next.
struct UiSnapshot
{
    float inputRmsDb = -120.0f;
    float inputPeakDb = -120.0f;
    float fileGainDb = 0.0f;
    float faderDb = 0.0f;
    float faderTargetDb = 0.0f;
    int eqBandCount = 0;
    float compRatio = 1.0f;
    float compGainReductionDb = 0.0f;
    float compMix = 100.0f;
    bool compActive = false;
    bool satTape = false;
    bool satTube = false;
    bool satConsole = false;
    juce::String consoleName;
    bool deEssActive = false;
    float deEssFreqHz = 0.0f;
    bool transientActive = false;
    float transientAmount = 0.0f;
    float pan = 0.0f;
    int heardTracks = 0;
    bool masterBus = false;
    float hubLevelOffsetDb = 0.0f;
    bool clash = false;
    bool duckUnderKick = false;
    float detectedTempo = 0.0f;
    float hostBpm = 0.0f;
    bool tempoMismatch = false;
    int tempoSource = 0;
    juce::String keyText;
    float highBandEnergy = 0.0f;
    float lowBandEnergy = 0.0f;
    bool reverbOn = false;
    float reverbSendDb = 0.0f;
    bool delayOn = false;
    bool pitchOn = false;

    // Why the voice is corrected other than at the track's rate, or not at
    // all, while Pitch is on; empty otherwise.
    juce::String pitchStatus;
    bool feedWhisper = false;
    bool whisperLoaded = false;
    float wordsPerSecond = 0.0f;
    juce::String transcript;
    bool feedClap = false;
    bool clapResult = false;
    float clapScore = 0.0f;
    juce::String clapLabel;
    juce::String clapGenre;
    juce::String activeFeatures;
    juce::String instrumentText;
    juce::String dynamicsLabel;
    juce::String rulebookStatus;
    // Why a settings file is not used: the latest text, and a count that
    // moves each time one is raised (the window shows the text then).
    juce::String settingsNotice;
    int settingsNoticeCount = 0;
    bool clipped = false;
    bool engaged = false;
    bool rulebookLoaded = false;
    float mapCoveredSeconds = 0.0f;
    float mapLoudDb = -120.0f;
    float mapFloorDb = -120.0f;
    float mapActivePercent = 0.0f;
    float mapDynamicRangeDb = 0.0f;
    float mapBright = 0.0f;
    float mapBrightPeak = 0.0f;
    bool heardEnough = false;
    bool mapSettled = false;
    int settledCount = 0;
    int heardCount = 0;
    juce::String songMapSummary;
    float targetRmsDb = noTarget;
    float loudnessDeltaDb = 0.0f;
    float dcOffsetDb = -120.0f;
    bool antiCorrelated = false;
    juce::String roleKey;
    juce::String roleTitle;
    juce::String roleSubtitle;
    juce::String roleSummary;
    juce::String roleDetails;
    juce::String roleLine;
    int roleConfidence = 0;
    bool userRoleSet = false;
    juce::String genreLabel;
    float correctionDb = 0.0f;
    bool bleed = false;
    bool gate = false;
    bool polarityFlipped = false;

    // The whole of what the stages were given, beyond the readouts above,
    // for a reader that reports every decision (the renderer's report).
    std::vector<EqBand> eqBands;
    CompressorStage::Settings compressor;
    SaturationStage::Settings saturation;
    DeEsser::Settings deEsser;
    SendBus::Settings sends;

    static constexpr float noTarget = -999.0f;
};

// Builds the snapshot on the calling (message) thread. Takes the session
// hub's lock once, briefly, and each listening engine's lock while copying
// its texts, never two at once; changes nothing.
UiSnapshot makeUiSnapshot (QuentaAudioProcessor& processor);

// The texts the snapshot composes, from the snapshot's own fields.
namespace uiText
{
// "squashed", "normal" or "dynamic" for a dynamics class 0, 1, 2 (clamped).
juce::String dynamicsLabel (int dynamicsClass);

// What the song map says of the track once it has heard 8 seconds ("comes
// and goes, steady level"), or how much it has heard so far.
juce::String songMapSummary (const UiSnapshot& snapshot);

// The active features joined with " · ": vocal rider, multi-comp, auto-pan,
// harsh-duck, and the mid/side treatment (mono lows on the master bus, pad
// M/S on a track).
struct ActiveFeatures
{
    bool vocalRider = false;
    bool multiComp = false;
    bool panSweep = false;
    bool harshDuck = false;
    bool midSide = false;
};
juce::String activeFeatures (const ActiveFeatures& features, bool masterBus);

// What the pitch corrector does at a rate it cannot shift at as it is: with
// `rateDivisor` 2 or more, "pitch corrected at 176.4 kHz, half the track's
// 352.8 kHz (the shifter takes at most 192 kHz)"; with 0, that the voice
// passes uncorrected. Empty while not `correcting` or with a divisor of 1.
juce::String pitchStatus (bool correcting, int rateDivisor, double sampleRate);

// The role title (or the instrument while it has none) and a short account
// of how the track sits: "Lead — slightly right, compressed".
juce::String roleLine (const UiSnapshot& snapshot);
} // namespace uiText
