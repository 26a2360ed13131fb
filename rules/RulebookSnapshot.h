#pragma once

#include "hub/PlacementRules.h"
#include "rules/MasterBusRules.h"
#include "rules/Rulebook.h"
#include "rules/RulebookDefaults.h"

#include <memory>

// A loaded rulebook as all its readers share it: the document and its name,
// and the sections read on every tick or by the placement solver, read once
// here into typed values with their defaults (RulebookDefaults.h). It never
// changes once made: a load makes a new snapshot and swaps the pointer, so the
// processor and the session hub hold the same one and no reader copies JSON.
struct RulebookSnapshot : Rulebook
{
    explicit RulebookSnapshot (Rulebook loaded);

    // What every tick applies: the final limiter's ceiling and the resonance
    // suppressor's strength (clamped to 0..1).
    double limiterCeilingDbfs = RulebookDefaults::faderPeakCeilingDbfs;
    float resonanceStrength = (float) RulebookDefaults::resonanceStrength;

    // How much brightness the chain may add while the song is learned.
    double maxAddedTopDb = RulebookDefaults::maxAddedTopDb;

    // The energy ride; it runs only when the section is a non-empty object.
    struct Automation
    {
        bool present = false;
        double energyRangeDb = RulebookDefaults::energyRangeDb;
        double widthAmount = RulebookDefaults::widthAmount;
        double volumeRideDb = RulebookDefaults::volumeRideDb;
    } automation;

    PlacementRules placement;

    // Everything the master bus's decisions read.
    MasterBusRules masterBus;
};

using RulebookPtr = std::shared_ptr<const RulebookSnapshot>;

RulebookPtr makeRulebookSnapshot (Rulebook loaded);

// The rulebook in force before any load: a null document, no name, every
// section at its defaults.
RulebookPtr emptyRulebook();
