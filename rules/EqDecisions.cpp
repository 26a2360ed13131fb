// The channel equaliser: base bands from the rulebook (or the analysis
// service), frozen after four passes; the session's clash carving, the vocal
// bus chain, air taming, the macros and the genre on top of them on every pass.
#include "chain/ParameterIds.h"
#include "rules/EqRules.h"
#include "rules/TickSteps.h"

#include "rules/BandAnalysis.h"
#include "rules/GenreProfile.h"
#include "rules/NumberText.h"
#include "rules/RulebookReaders.h"
#include "rules/TrackNameGuess.h"
#include "rules/TrackTables.h"

#include <algorithm>
#include <cmath>

namespace
{
using Json = nlohmann::ordered_json;

EqBand makeBand (const char* kind, double freqHz, double gainDb, double q)
{
    EqBand band;
    band.kind = kind;
    band.freqHz = freqHz;
    band.gainDb = gainDb;
    band.q = q;
    return band;
}

// Drums get only their high-pass from the rulebook (a kick its low end too):
// their tone is the player's, not the mixer's.
bool isDrumKey (const std::string& key)
{
    static const char* const drums[] { "percussion", "congas", "shaker", "ekwe", "wood",     "spoon", "snare",
                                       "kick",       "hi-hat", "toms",   "cymbals", "overheads", "drums" };
    return std::any_of (std::begin (drums), std::end (drums), [&key] (const char* d) { return key == d; });
}

// Instruments whose top end is never lifted: their brightness is already the
// sound, and added air only turns it brittle.
bool neverLiftsTopEnd (const std::string& key)
{
    static const char* const words[] { "piano", "keys", "string", "cymbal", "overhead", "vibraphone", "marimba", "harp" };
    return std::any_of (std::begin (words), std::end (words), [&key] (const char* w) { return containsText (key, w); });
}

// Cuts for the zones of `problem_zones` that hold more energy than their threshold.
void appendProblemZoneCuts (std::vector<EqBand>& bands, const Json& eq, const std::map<std::string, double>& energies)
{
    const double maxCut = jsonNumberOr (eq, "max_cut_db", 6.0);
    const auto found = eq.find ("problem_zones");
    if (found == eq.end() || ! found->is_array())
        return;

    for (const auto& zone : *found)
    {
        // A zone needs two numbers for its edges; any other shape is passed over.
        const auto range = zone.is_object() ? zone.find ("range") : zone.end();
        if (! zone.is_object() || range == zone.end() || ! range->is_array() || range->size() < 2
            || ! (*range)[0].is_number() || ! (*range)[1].is_number())
            continue;

        const double lo = (*range)[0].get<double>(), hi = (*range)[1].get<double>();
        const double threshold = jsonNumberOr (zone, "threshold", 0.0);
        const double energy = problemZoneEnergy (energies, lo, hi);
        if (energy > threshold)
        {
            const double cut = roundHalfEvenToDecimals ((energy - threshold) * 30.0, 1);
            bands.push_back (makeBand ("cut", std::trunc ((lo + hi) / 2.0), -std::min (maxCut, cut), 1.5));
        }
    }
}

void appendInstrumentBoosts (std::vector<EqBand>& bands, const Json& eq, const std::string& key)
{
    const auto& boosts = jsonObjectOrNull (eq, "instrument_boosts");
    const auto found = boosts.is_object() ? boosts.find (key) : boosts.end();
    if (! boosts.is_object() || found == boosts.end() || ! found->is_array())
        return;

    for (const auto& boost : *found)
    {
        if (! boost.is_object())
            continue;
        const double hz = jsonNumberOr (boost, "hz", 0.0);
        const double db = jsonNumberOr (boost, "db", 0.0);
        if (hz > 0.0 && std::abs (db) > 0.01)
            bands.push_back (makeBand ("cut", hz, db, jsonNumberOr (boost, "q", 1.0)));
    }
}

// The base list of this pass: a usable reply's bands replace the rulebook's here, and only here.
std::vector<EqBand> baseBands (const TickInputs& in, const RulebookSnapshot& book, const TrackFeatures& features)
{
    if (in.serviceReply != nullptr)
        return in.serviceReply->eq;
    return rulebookEqBands (features, book.document);
}

// A clash the solver found without a frequency of its own: a gentle dip in the
// presence range, with a little air so the track does not dull.
void appendDeclash (std::vector<EqBand>& bands, const Json& document)
{
    if (rulebookFlatDefault (document, false) && ! jsonHasValue (document, "declash"))
        return;

    const auto& declash = jsonObjectOrNull (document, "declash");
    bands.push_back (makeBand ("cut", jsonNumberOr (declash, "cut_center_hz", 1500.0), -jsonNumberOr (declash, "cut_db", 2.5),
                               jsonNumberOr (declash, "cut_q", 1.2)));
    bands.push_back (makeBand ("air", jsonNumberOr (declash, "add_high_hz", 10000.0), jsonNumberOr (declash, "add_high_db", 1.5), 0.0));
}

// The chain's bands follow the track's own; an air band the track already
// has is not doubled by the chain's.
void appendVocalChain (std::vector<EqBand>& bands, const TickInputs& in, const Json& document)
{
    if (rulebookFlatDefault (document, false) && ! jsonHasValue (document, "bus_chains"))
        return;

    const auto chain = in.serviceReply != nullptr ? in.serviceReply->vocalChain : readBusChains (document);
    const bool hadAir = std::any_of (bands.begin(), bands.end(), [] (const EqBand& b) { return b.kind == "air"; });
    for (const auto& band : chain.eq)
        if (! (hadAir && band.kind == "air"))
            bands.push_back (band);
}

// Air on a track that is already bright is scaled back: fully from 0.4 of
// its energy in the top bands, not at all below 0.2.
void tameAir (std::vector<EqBand>& bands, const std::string& key, const MixState& state)
{
    double factor = 0.0;
    if (! neverLiftsTopEnd (key))
    {
        const double bright = std::max (state.highBandEnergy, state.perMix.mapBrightPeak);
        if (bright <= 0.0)
            return;
        const double x = (bright - 0.2) / 0.2;
        factor = x < 0.0 ? 1.0 : 1.0 - std::min (x, 1.0);
        if (factor >= 0.999)
            return;
    }

    for (auto& band : bands)
        if (band.kind == "air")
            band.gainDb *= factor;
}
} // namespace

double problemZoneEnergy (const std::map<std::string, double>& energies, double lo, double hi)
{
    double energy = 0.0;
    for (const auto& band : kSpectrumBands)
        if (band.toHz > lo && band.fromHz < hi)
            energy += bandValue (energies, band.name) * (std::min (hi, band.toHz) - std::max (lo, band.fromHz))
                    / (band.toHz - band.fromHz);
    return energy;
}

void readLowEndEq (std::vector<EqBand>& bands, const Json& pultec)
{
    EqBand band = makeBand ("pultec", jsonNumberOr (pultec, "frequency_hz", 60.0), 0.0, 0.0);
    band.boostDb = jsonNumberOr (pultec, "boost_db", 2.5);
    band.attenDb = jsonNumberOr (pultec, "atten_db", 1.5);
    bands.push_back (band);
}

std::vector<EqBand> rulebookEqBands (const TrackFeatures& features, const Json& document)
{
    std::vector<EqBand> bands;
    if (! jsonHasValue (document, "eq"))
        return bands;

    const auto& eq = jsonObjectOrNull (document, "eq");
    const auto key = features.detectedInstrument.empty() ? std::string ("unknown") : features.detectedInstrument;

    const auto& highPass = jsonObjectOrNull (eq, "instrument_hpf");
    const auto hpf = highPass.is_object() ? highPass.find (key) : highPass.end();
    if (highPass.is_object() && hpf != highPass.end() && hpf->is_number())
    {
        auto band = makeBand ("hpf", hpf->get<double>(), 0.0, 0.0);
        band.slopeDbOct = 12.0;
        bands.push_back (band);
    }

    // The low-end shelf, for listed instruments that have low end to lift.
    const auto& pultec = jsonObjectOrNull (eq, "pultec_low_trick");
    const bool lowEnd = jsonArrayContains (pultec, "instruments", key)
                     && bandValue (features.frequencyBands, "low") > jsonNumberOr (pultec, "low_band_above", 0.25);

    if (key == "kick")
    {
        if (lowEnd)
            readLowEndEq (bands, pultec);
        return bands;
    }
    if (isDrumKey (key))
        return bands;

    appendProblemZoneCuts (bands, eq, features.frequencyBands);

    const auto& air = jsonObjectOrNull (eq, "air_boost");
    if (features.spectralRolloffHz < jsonNumberOr (air, "rolloff_below_hz", 8000.0) && jsonArrayContains (air, "instruments", key))
        bands.push_back (makeBand ("air", jsonNumberOr (air, "frequency_hz", 11000.0), jsonNumberOr (air, "gain_db", 2.0), 0.0));

    appendInstrumentBoosts (bands, eq, key);

    if (lowEnd)
        readLowEndEq (bands, pultec);
    return bands;
}

VocalChainDecision readBusChains (const Json& document)
{
    VocalChainDecision chain;
    const auto& chains = jsonObjectOrNull (document, "bus_chains");
    const auto vocals = chains.is_object() ? chains.find ("vocals") : chains.end();
    if (! chains.is_object() || vocals == chains.end() || ! vocals->is_array())
        return chain;

    // Each channel EQ starts from the one before it, the first from the plug-in's defaults.
    double peak2Hz = 150.0, peak2Db = 1.5, peak3Hz = 0.0, peak3Db = 0.0, shelfHz = 11000.0, shelfDb = 2.0;
    bool sawEq = false;
    for (const auto& entry : *vocals)
    {
        const auto plugin = entry.is_object() ? jsonString (entry.value ("plugin", Json())) : std::string();
        if (plugin == "Channel EQ")
        {
            const auto& sliders = jsonObjectOrNull (entry, "sliders");
            if (! sliders.is_object())
                continue;
            peak2Hz = jsonNumberOr (sliders, "Peak 2 Frequency", peak2Hz);
            peak2Db = jsonNumberOr (sliders, "Peak 2 Gain", peak2Db);
            peak3Hz = jsonNumberOr (sliders, "Peak 3 Frequency", peak3Hz);
            peak3Db = jsonNumberOr (sliders, "Peak 3 Gain", peak3Db);
            shelfHz = jsonNumberOr (sliders, "High Shelf Frequency", shelfHz);
            shelfDb = jsonNumberOr (sliders, "High Shelf Gain", shelfDb);
            sawEq = true;
        }
        else if (plugin == "Phat FX" || plugin == "Saturation" || plugin == "Decapitator")
        {
            chain.warmth = true;
        }
    }

    if (sawEq)
    {
        if (peak2Db != 0.0)
            chain.eq.push_back (makeBand ("cut", peak2Hz, peak2Db, 1.0));
        if (peak3Db != 0.0 && peak3Hz > 0.0)
            chain.eq.push_back (makeBand ("cut", peak3Hz, peak3Db, 1.2));
        if (shelfDb != 0.0)
            chain.eq.push_back (makeBand ("air", shelfHz, shelfDb, 0.0));
    }
    return chain;
}

std::vector<RackParameterHint> eqParameterHints (const std::vector<EqBand>& bands)
{
    std::vector<RackParameterHint> hints;
    int n = 1;
    for (const auto& band : bands)
    {
        if (band.kind == "hpf")
        {
            hints.push_back ({ { "high pass", "hi pass", "hpf", "low cut", "high-pass" }, generalText (band.freqHz) });
            continue;
        }
        if (band.kind != "cut" && band.kind != "air")
            continue;

        const auto number = std::to_string (n);
        hints.push_back ({ { "band " + number + " freq", "band" + number + " freq", "band " + number + " frequency" }, generalText (band.freqHz) });
        hints.push_back ({ { "band " + number + " gain", "band" + number + " gain" }, fixedText (band.gainDb, 1) });
        if (band.q > 0.0)
            hints.push_back ({ { "band " + number + " q", "band" + number + " q" }, fixedText (band.q, 2) });

        if (n == 8)
            break;
        ++n;
    }
    return hints;
}

void decideEq (const TickInputs& in, const RulebookSnapshot& book, MixState& state, TickTargets& out)
{
    // The spectrum the bands are shaped from must be this tick's.
    if (state.skipSpectrum)
        return;

    const auto& document = book.document;
    const auto& features = state.features;
    const auto key = features.detectedInstrument.empty() ? std::string ("unknown") : features.detectedInstrument;

    // The base list follows the measurements for four passes after a reset,
    // then stays as the fourth pass left it.
    auto bands = frozenAfterFourPasses (baseBands (in, book, features), state.storedEqBands, state.perMix.eqPassCount);

    // The session: a clash without a frequency of its own, or a carve at the clash frequency.
    if (state.hubClash && state.hubClashFreqHz == 0.0f)
        appendDeclash (bands, document);
    if (out.parameters.on (ParamId::advSpace) && state.hubClashFreqHz > 0.0f && state.hubClashCutDb < 0.0f)
        bands.push_back (makeBand ("cut", state.hubClashFreqHz, state.hubClashCutDb,
                                   jsonNumberOr (jsonObjectOrNull (document, "separation"), "carve_q", 1.0)));

    if (quenta::isVocalKey (key))
        appendVocalChain (bands, in, document);

    tameAir (bands, key, state);

    // The macros: brightness as a shelf scaled by the auto correction, warmth as a low-mid lift.
    const double brightness = state.perMix.topScale * (followedMacro (Macro::bright, out, state) - 100.0) / 100.0 * 7.0;
    if (std::abs (brightness) > 0.05)
        bands.push_back (makeBand ("air", 9000.0, brightness, 0.0));

    const auto& saturation = jsonObjectOrNull (document, "saturation");
    const double warmthDb = jsonNumberOr (saturation, "warmth_low_mid_db", 0.0);
    const double warmth = followedMacro (Macro::warmth, out, state);
    if (warmthDb > 0.0 && warmth > 100.0)
    {
        const double lift = std::min ((warmth - 100.0) / 100.0, 1.0) * warmthDb;
        if (lift > 0.03)
            bands.push_back (makeBand ("cut", jsonNumberOr (saturation, "warmth_low_mid_hz", 250.0), lift, 0.7));
    }

    // The genre's air and low end.
    state.genreIndex = (int) std::lround (out.parameters.plain (ParamId::genre));
    if (state.genreIndex >= 1)
    {
        const auto& genre = genreProfile (state.genreIndex);
        if (std::abs (genre.airLift) > 0.01)
            bands.push_back (makeBand ("air", 10000.0, 2.0 * genre.airLift, 0.0));
        if (std::abs (genre.lowLift) > 0.01)
            bands.push_back (makeBand ("cut", 150.0, 2.0 * genre.lowLift, 0.5));
    }

    state.eqBands = bands;
    state.eqBandCount = (int) bands.size();
    if (in.rackSlotReady[(size_t) RackSlot::eq])
        out.rackHints[(size_t) RackSlot::eq] = eqParameterHints (bands);
    out.eqBands = std::move (bands);
}
