#pragma once

#include "chain/RackEngine.h"
#include "rules/DecisionRecords.h"
#include "rules/RulebookDefaults.h"
#include "rules/TrackFeatures.h"

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>
#include <vector>

// The equaliser rules of a rulebook, read once at load, and what the EQ
// decision makes of them. A missing section, a key of another JSON type or an
// element of another shape counts as absent and leaves its default.

// The `eq` section: the base bands by instrument.
struct EqRules
{
    // The rules give bands only when the section is a non-empty object.
    bool present = false;

    // "instrument_hpf": the number entries, instrument key -> corner in Hz.
    std::map<std::string, double> highPassHz;

    // "pultec_low_trick": the low shelf of listed instruments with low end.
    struct LowEnd
    {
        std::set<std::string> instruments;
        double lowBandAbove = RulebookDefaults::lowEndBandAbove;
        double frequencyHz = RulebookDefaults::lowEndFrequencyHz;
        double boostDb = RulebookDefaults::lowEndBoostDb;
        double attenDb = RulebookDefaults::lowEndAttenDb;
    } lowEnd;

    // "problem_zones": the zones whose `range` starts with two numbers, in file order.
    struct ProblemZone
    {
        double loHz, hiHz;
        double threshold = RulebookDefaults::problemZoneThreshold;
    };
    std::vector<ProblemZone> problemZones;
    double maxCutDb = RulebookDefaults::maxCutDb;

    // "air_boost": air for listed instruments whose top end rolls off early.
    struct Air
    {
        std::set<std::string> instruments;
        double rolloffBelowHz = RulebookDefaults::airRolloffBelowHz;
        double frequencyHz = RulebookDefaults::airFrequencyHz;
        double gainDb = RulebookDefaults::airGainDb;
    } air;

    // "instrument_boosts": the object elements of each instrument's array.
    struct Boost
    {
        double hz = RulebookDefaults::boostHz;
        double db = RulebookDefaults::boostDb;
        double q = RulebookDefaults::boostQ;
    };
    std::map<std::string, std::vector<Boost>> boosts;
};

// What the EQ decision adds on a clash the placement solver found: the
// `declash` dip and air band (a flat rulebook asks for them only with the
// section present) and the Q of the `separation` carve.
struct ClashRules
{
    bool declashPresent = false;
    double cutCenterHz = RulebookDefaults::declashCutCenterHz;
    double cutDb = RulebookDefaults::declashCutDb;
    double cutQ = RulebookDefaults::declashCutQ;
    double addHighHz = RulebookDefaults::declashAddHighHz;
    double addHighDb = RulebookDefaults::declashAddHighDb;
    double carveQ = RulebookDefaults::carveQ;
};

// The voice's bus chain, `bus_chains` . `vocals`, as bands and a drive flag
// (a flat rulebook asks for it only with `bus_chains` present).
struct VocalBusRules
{
    bool present = false;
    VocalChainDecision chain;
};

EqRules readEqRules (const nlohmann::ordered_json& document);
ClashRules readClashRules (const nlohmann::ordered_json& document);
VocalBusRules readVocalBusRules (const nlohmann::ordered_json& document);

// The vocal bus chain of `bus_chains.vocals`: the bands of its channel EQs
// and whether a saturating plug-in sits in it.
VocalChainDecision readBusChains (const nlohmann::ordered_json& document);

// The base bands the rules give a track with these measurements: its
// high-pass, then (tonal instruments only) the cuts of the problem zones that
// hold too much energy, the air band, the instrument's fixed bells and the
// low-end shelf; a kick gets its high-pass and low end, other drums their
// high-pass only. Empty without an `eq` section.
std::vector<EqBand> rulebookEqBands (const TrackFeatures& features, const EqRules& rules);

// The energy of the band map between `loHz` and `hiHz`: each analysis band
// counts with the share of its width that lies inside.
double problemZoneEnergy (const std::map<std::string, double>& bands, double loHz, double hiHz);

// Appends the low shelf of `pultec_low_trick`.
void readLowEndEq (std::vector<EqBand>& bands, const EqRules::LowEnd& lowEnd);

// Hints for an equaliser hosted in the EQ slot: its high-pass frequency and,
// numbered from 1 to 8, each cut's and air band's frequency, gain and Q.
std::vector<RackParameterHint> eqParameterHints (const std::vector<EqBand>& bands);
