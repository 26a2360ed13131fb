#pragma once

#include <string>
#include <vector>

// The plain records every channel-strip decision produces, whether it was built
// locally from the rulebook or taken from the analysis service's reply. Field
// names double as the reply's JSON keys; the initial values are also what a
// reply that lacks a field leaves.

struct EqBand
{
    std::string kind; // "hpf", "cut", "air" or "pultec"; other kinds are carried and ignored
    double freqHz = 0.0;
    double gainDb = 0.0;
    double q = 0.0;
    double slopeDbOct = 0.0;
    double boostDb = 0.0;
    double attenDb = 0.0;
};

struct GainDecision
{
    double fileGainDb = 0.0;
    double faderDb = 0.0;
    double faderTarget = 0.0;
    std::string crestLabel;
    bool alreadyClipped = false;
    bool rmsTargetReached = false;
};

struct CompressorDecision
{
    bool active = true;
    std::string profileKey;
    double ratio = 1.0;
    double attackMs = 20.0;
    double releaseMs = 150.0;
    bool releaseAuto = false;
    double thresholdDb = -18.0;
    double targetGrDb = 0.0;
    double mixPct = 100.0;
};

struct SaturationDecision
{
    bool tape = false;
    bool tube = false;
    bool console = false;
    std::string consoleEmulation;
};

struct PanDecision
{
    double panPosition = 0.0;
    int panLogic = 0; // a reply's number with its fraction dropped
};

struct SendsDecision
{
    bool reverbOn = false;
    double reverbSendDb = -120.0;
    std::string reverbType;
    bool reverb2On = false;
    double reverb2SendDb = -120.0;
    std::string reverb2Type;
    bool delayOn = false;
    double delaySendDb = -120.0;
    double duck = 0.0; // set by the local decision only; a reply never carries it
};

struct DeEsserDecision
{
    bool active = false;
    double frequencyHz = 7000.0;
    double thresholdDb = -22.0;
    double ratio = 4.0;
    double rangeDb = 6.0;
};

struct TransientDecision
{
    bool active = false;
    double attack = -20.0;
    double release = 0.0;
    bool hasRelease = false;
};

struct PitchDecision
{
    bool active = false;
    double retuneSpeedMs = 20.0;
    double humanizePct = 20.0;
};

// A vocal bus chain as bands and a drive flag: what the rulebook's
// `bus_chains` describe, or what a reply carries as its `vocalChain`.
struct VocalChainDecision
{
    std::vector<EqBand> eq;
    bool warmth = false; // a saturating plug-in in the chain: the voice gets console drive
};
