/*
 * Builds the snapshot by moving the loaded rulebook into its base, then reading each section of
 * `document` once into typed fields. Most sections go through their own reader; the constructor
 * reads the flat flag, the limiter ceiling, the resonance strength, the brightness limit, the
 * automation and the sidechain itself. `makeRulebookSnapshot` wraps the result in a shared pointer
 * to const, and `emptyRulebook` keeps one snapshot of a default Rulebook for every caller.
 */
#include "rules/RulebookSnapshot.h"

#include "rules/RulebookDefaults.h"
#include "rules/RulebookReaders.h"

#include <algorithm>

RulebookSnapshot::RulebookSnapshot (Rulebook loaded) : Rulebook (std::move (loaded))
{
    flatDefault = rulebookFlatDefault (document, false);

    // Held between the quietest level and 0 dBFS, so a positive ceiling in the rulebook acts as 0
    // dBFS.
    limiterCeilingDbfs = jsonNumberWithin (jsonObjectOrNull (document, "gain"), "fader_peak_ceiling_dbfs",
                                           RulebookDefaults::faderPeakCeilingDbfs, RulebookRanges::quietestLevelDbfs, 0.0);

    // A missing "eq" gives null, whose "resonance" is null again, so the strength falls to its
    // default.
    const auto& resonance = jsonObjectOrNull (jsonObjectOrNull (document, "eq"), "resonance");
    // For example, a strength of 1.7 acts as 1.0 and -0.2 as 0.
    resonanceStrength = (float) std::clamp (jsonNumberOr (resonance, "strength", RulebookDefaults::resonanceStrength), 0.0, 1.0);

    maxAddedTopDb = jsonNumberOr (jsonObjectOrNull (document, "auto_correct"), "max_added_top_db", RulebookDefaults::maxAddedTopDb);

    const auto& ride = jsonObjectOrNull (document, "automation");
    // `present` needs a non-empty object, while the values below are filled in either way; an
    // empty section leaves them at their defaults with `present` false.
    automation.present = jsonHasValue (document, "automation");
    automation.energyRangeDb = jsonNumberOr (ride, "energy_range_db", RulebookDefaults::energyRangeDb);
    automation.widthAmount = jsonNumberOr (ride, "width_amount", RulebookDefaults::widthAmount);
    automation.volumeRideDb = jsonNumberOr (ride, "volume_ride_db", RulebookDefaults::volumeRideDb);
    automation.fxSendDb = jsonNumberOr (ride, "fx_send_db", RulebookDefaults::fxSendDb);

    gain = readGainRules (document);
    pluginJobs = readPluginJobRules (document);
    eq = readEqRules (document);
    clash = readClashRules (document);
    vocalBus = readVocalBusRules (document);
    compression = readCompressionRules (document);
    saturation = readSaturationRules (document);
    deEsser = readDeEsserRules (document);
    vocal = readVocalChainRules (document);
    sends = readSendsRules (document);

    const auto& duck = jsonObjectOrNull (document, "sidechain");
    sidechain.present = jsonHasValue (document, "sidechain");
    sidechain.enabled = jsonBoolOr (duck, "enabled", RulebookDefaults::sidechainEnabled);
    sidechain.belowHz = jsonNumberOr (duck, "freq_below_hz", RulebookDefaults::sidechainBelowHz);
    sidechain.gainReductionDb = jsonNumberOr (duck, "gr_db", RulebookDefaults::sidechainGainReductionDb);

    placement = readPlacementRules (document);
    masterBus = readMasterBusRules (document);
}

RulebookPtr makeRulebookSnapshot (Rulebook loaded)
{
    return std::make_shared<const RulebookSnapshot> (std::move (loaded));
}

RulebookPtr emptyRulebook()
{
    // Built on the first call only; every later call returns another pointer to the same snapshot.
    static const auto empty = makeRulebookSnapshot (Rulebook {});
    return empty;
}
