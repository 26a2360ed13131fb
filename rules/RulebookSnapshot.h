#pragma once

#include "hub/PlacementRules.h"
#include "rules/DynamicsRules.h"
#include "rules/EqRules.h"
#include "rules/GainRules.h"
#include "rules/MasterBusRules.h"
#include "rules/PluginJobRules.h"
#include "rules/Rulebook.h"
#include "rules/RulebookDefaults.h"
#include "rules/SendsRules.h"
#include "rules/VocalChainRules.h"

#include <memory>

// A loaded rulebook as all its readers share it: the document and its name,
// and every section a tick or the placement solver reads, read once here into
// typed values with their defaults (RulebookDefaults.h). Nothing after the
// load goes back to the document. It never changes once made: a load makes a
// new snapshot and swaps the pointer, so the processor and the session hub
// hold the same one and no reader copies JSON.
struct RulebookSnapshot : Rulebook
{
    explicit RulebookSnapshot (Rulebook loaded);

    // "flat_default": with it, the clash bands, the vocal bus chain and the
    // duck under the kick act only where their own section is present.
    bool flatDefault = false;

    // What every tick applies: the final limiter's ceiling and the resonance
    // suppressor's strength (clamped to 0..1).
    double limiterCeilingDbfs = RulebookDefaults::faderPeakCeilingDbfs;
    float resonanceStrength = (float) RulebookDefaults::resonanceStrength;

    // How much brightness the chain may add while the song is learned.
    double maxAddedTopDb = RulebookDefaults::maxAddedTopDb;

    // The energy ride and the effect throws; both run only when the section
    // is a non-empty object.
    struct Automation
    {
        bool present = false;
        double energyRangeDb = RulebookDefaults::energyRangeDb;
        double widthAmount = RulebookDefaults::widthAmount;
        double volumeRideDb = RulebookDefaults::volumeRideDb;
        double fxSendDb = RulebookDefaults::fxSendDb;
    } automation;

    // The channel strip's decisions.
    GainRules gain;
    PluginJobRules pluginJobs;
    EqRules eq;
    ClashRules clash;
    VocalBusRules vocalBus;
    CompressionRules compression;
    SaturationRules saturation;
    DeEsserRules deEsser;
    VocalChainRules vocal;
    SendsRules sends;

    // "sidechain": the duck of a bass line's lows under the kick.
    struct Sidechain
    {
        bool present = false;
        bool enabled = RulebookDefaults::sidechainEnabled;
        double belowHz = RulebookDefaults::sidechainBelowHz;
        double gainReductionDb = RulebookDefaults::sidechainGainReductionDb;
    } sidechain;

    PlacementRules placement;

    // Everything the master bus's decisions read.
    MasterBusRules masterBus;
};

using RulebookPtr = std::shared_ptr<const RulebookSnapshot>;

RulebookPtr makeRulebookSnapshot (Rulebook loaded);

// The rulebook in force before any load: a null document, no name, every
// section at its defaults.
RulebookPtr emptyRulebook();
