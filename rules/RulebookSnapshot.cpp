#include "rules/RulebookSnapshot.h"

#include "rules/RulebookDefaults.h"
#include "rules/RulebookReaders.h"

#include <algorithm>

RulebookSnapshot::RulebookSnapshot (Rulebook loaded) : Rulebook (std::move (loaded))
{
    namespace ranges = RulebookRanges;
    flatDefault = rulebookFlatDefault (document, false);

    limiterCeilingDbfs = jsonNumberWithin (jsonObjectOrNull (document, "gain"), "fader_peak_ceiling_dbfs",
                                           RulebookDefaults::faderPeakCeilingDbfs, ranges::levelDbfs);

    const auto& resonance = jsonObjectOrNull (jsonObjectOrNull (document, "eq"), "resonance");
    resonanceStrength = (float) jsonNumberWithin (resonance, "strength", RulebookDefaults::resonanceStrength, ranges::share);

    maxAddedTopDb = jsonNumberWithin (jsonObjectOrNull (document, "auto_correct"), "max_added_top_db", RulebookDefaults::maxAddedTopDb,
                                      ranges::moveDb);

    const auto& ride = jsonObjectOrNull (document, "automation");
    automation.present = jsonHasValue (document, "automation");
    automation.energyRangeDb = jsonNumberWithin (ride, "energy_range_db", RulebookDefaults::energyRangeDb, ranges::amountDb);
    automation.widthAmount = jsonNumberWithin (ride, "width_amount", RulebookDefaults::widthAmount, ranges::share);
    automation.volumeRideDb = jsonNumberWithin (ride, "volume_ride_db", RulebookDefaults::volumeRideDb, ranges::moveDb);
    automation.fxSendDb = jsonNumberWithin (ride, "fx_send_db", RulebookDefaults::fxSendDb, ranges::moveDb);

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
    sidechain.belowHz = jsonNumberWithin (duck, "freq_below_hz", RulebookDefaults::sidechainBelowHz, ranges::frequencyHz);
    sidechain.gainReductionDb = jsonNumberWithin (duck, "gr_db", RulebookDefaults::sidechainGainReductionDb, ranges::amountDb);

    placement = readPlacementRules (document);
    masterBus = readMasterBusRules (document);
}

RulebookPtr makeRulebookSnapshot (Rulebook loaded)
{
    return std::make_shared<const RulebookSnapshot> (std::move (loaded));
}

RulebookPtr emptyRulebook()
{
    static const auto empty = makeRulebookSnapshot (Rulebook {});
    return empty;
}
