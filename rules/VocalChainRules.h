#pragma once

#include "chain/VocalCleanup.h"
#include "rules/RulebookDefaults.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>

// What the vocal-chain step reads of a rulebook, once at load: the channel
// moves of `dorv_moves_for_plugin`, the corner of mono lows, the vocal
// clean-up and the transient shaper. A missing section or a key of another
// JSON type leaves its default.
struct VocalChainRules
{
    // The moves asked for; each counts by its presence, whatever it holds.
    bool levelRider = false;     // "vocal_level_rider"
    bool multistageComp = false; // "vocal_multistage_comp"
    bool padMidSide = false;     // "pad_mid_side"

    // "stereo" . "mono_low_below_hz" (0: no mono lows).
    double monoLowBelowHz = RulebookDefaults::stereoMonoLowBelowHz;

    // "vocal_cleanup", as `vocalCleanupFrom` reads it.
    VocalCleanup::Settings cleanup;

    // "transient": the shaper goes to the instruments listed (when the list
    // is an array), or to the kick alone.
    struct Transient
    {
        bool enabled = RulebookDefaults::transientEnabled;
        double attack = RulebookDefaults::transientAttack;
        std::optional<std::set<std::string>> instruments;
    } transient;
};

VocalChainRules readVocalChainRules (const nlohmann::ordered_json& document);

// The vocal clean-up's settings from the rulebook's `vocal_cleanup` section:
// the denoiser's floor from its reduction (either sign; 100 dB or more is
// silence) and its sensitivity (0.5..4), the demud bell as written, and the
// leveler's target, ceiling and strength (0..1).
VocalCleanup::Settings vocalCleanupFrom (const nlohmann::ordered_json& document);
