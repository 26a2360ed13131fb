// What the vocal-chain step reads of a rulebook, read into its typed rules at load.
#include "rules/VocalChainRules.h"

#include "rules/RulebookReaders.h"

#include <algorithm>
#include <cmath>

using Json = nlohmann::ordered_json;

// The three sub-sections are looked up inside `cleanup`, not inside the document, so without a
// vocal_cleanup section every setting below falls back to its default from RulebookDefaults.
VocalCleanup::Settings vocalCleanupFrom (const Json& document)
{
    namespace defaults = RulebookDefaults;
    const auto& cleanup = jsonObjectOrNull (document, "vocal_cleanup");
    const auto& denoise = jsonObjectOrNull (cleanup, "denoise");
    const auto& demud = jsonObjectOrNull (cleanup, "demud");
    const auto& level = jsonObjectOrNull (cleanup, "level");

    VocalCleanup::Settings settings;

    // The reduction is a depth whatever its sign; 100 dB or more is silence.
    const auto reductionDb = std::abs (jsonNumberOr (denoise, "reduction_db", defaults::denoiseReductionDb));
    // The reduction becomes a linear floor gain: 12 dB, or -12 dB once the sign is dropped, gives
    // 10^(-12/20), about 0.251. From 100 dB up the gain is exactly 0 rather than a vanishing power
    // of ten.
    settings.floorGain = reductionDb >= 100.0 ? 0.0f : (float) std::pow (10.0, -reductionDb / 20.0);
    // A sensitivity outside 0.5..4 is pulled to the nearer end, so 10 becomes 4.
    settings.sensitivity = (float) std::clamp (jsonNumberOr (denoise, "sensitivity", defaults::denoiseSensitivity), 0.5, 4.0);

    // The demud bell's frequency, cut and Q are passed on unclamped.
    settings.demudHz = (float) jsonNumberOr (demud, "freq_hz", defaults::demudFrequencyHz);
    settings.demudDb = (float) jsonNumberOr (demud, "cut_db", defaults::demudCutDb);
    settings.demudQ = (float) jsonNumberOr (demud, "q", defaults::demudQ);

    settings.levelTargetDb = (float) jsonNumberOr (level, "target_rms_dbfs", defaults::levelerTargetRmsDbfs);
    settings.levelCeilingDb = (float) jsonNumberOr (level, "peak_ceiling_dbfs", defaults::levelerPeakCeilingDbfs);
    // Only the ride strength is clamped; the leveler's target and ceiling are kept as written.
    settings.levelStrength = (float) std::clamp (jsonNumberOr (level, "ride_strength", defaults::levelerRideStrength), 0.0, 1.0);
    return settings;
}

VocalChainRules readVocalChainRules (const Json& document)
{
    VocalChainRules rules;

    // Presence alone switches a move on, so "vocal_level_rider": false still enables the rider.
    const auto& moves = jsonObjectOrNull (document, "dorv_moves_for_plugin");
    rules.levelRider = jsonHasKey (moves, "vocal_level_rider");
    rules.multistageComp = jsonHasKey (moves, "vocal_multistage_comp");
    rules.padMidSide = jsonHasKey (moves, "pad_mid_side");

    // The struct's own default is both the fallback and the value kept when nothing usable is
    // read; 0 Hz later turns mono lows off in `stereoFor`, which needs a corner above 0.
    rules.monoLowBelowHz = jsonNumberWithin (jsonObjectOrNull (document, "stereo"), "mono_low_below_hz", rules.monoLowBelowHz,
                                             0.0, 1000.0);

    rules.cleanup = vocalCleanupFrom (document);

    const auto& transient = jsonObjectOrNull (document, "transient");
    // Both fallbacks are the defaults already in the struct, so a missing transient section keeps
    // them.
    rules.transient.enabled = jsonBoolOr (transient, "enabled", rules.transient.enabled);
    rules.transient.attack = jsonNumberOr (transient, "attack", rules.transient.attack);
    // Whether this holds a value decides, in `transientFor`, between the listed instruments and
    // the kick alone; an empty list held as a value gives the shaper to no track at all.
    rules.transient.instruments = jsonStringSet (transient, "instruments");
    return rules;
}
