// The channel equaliser: base bands from the rulebook (or the analysis
// service), frozen after four passes; the session's clash carving, the vocal
// bus chain, air taming, the macros and the genre on top of them on every pass.
#include "chain/ParameterIds.h"
#include "rules/EqRules.h"
#include "rules/TickSteps.h"

#include "rules/BandAnalysis.h"
#include "rules/GenreProfile.h"
#include "rules/NumberText.h"
#include "rules/TrackNameGuess.h"
#include "rules/TrackTables.h"

#include <algorithm>
#include <cmath>

namespace
{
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

// Cuts for the problem zones that hold more energy than their threshold.
void appendProblemZoneCuts (std::vector<EqBand>& bands, const EqRules& rules, const std::map<std::string, double>& energies)
{
    for (const auto& zone : rules.problemZones)
    {
        const double energy = problemZoneEnergy (energies, zone.loHz, zone.hiHz);
        if (energy > zone.threshold)
        {
            const double cut = roundHalfEvenToDecimals ((energy - zone.threshold) * 30.0, 1);
            bands.push_back (makeBand ("cut", std::trunc ((zone.loHz + zone.hiHz) / 2.0), -std::min (rules.maxCutDb, cut), 1.5));
        }
    }
}

void appendInstrumentBoosts (std::vector<EqBand>& bands, const EqRules& rules, const std::string& key)
{
    const auto found = rules.boosts.find (key);
    if (found == rules.boosts.end())
        return;

    for (const auto& boost : found->second)
        if (boost.hz > 0.0 && std::abs (boost.db) > 0.01)
            bands.push_back (makeBand ("cut", boost.hz, boost.db, boost.q));
}

// The base list of this pass: a usable reply's bands replace the rulebook's here, and only here.
std::vector<EqBand> baseBands (const TickInputs& in, const RulebookSnapshot& book, const TrackFeatures& features)
{
    if (in.serviceReply != nullptr)
        return in.serviceReply->eq;
    return rulebookEqBands (features, book.eq);
}

// A clash the solver found without a frequency of its own: a gentle dip in the
// presence range, with a little air so the track does not dull.
void appendDeclash (std::vector<EqBand>& bands, const RulebookSnapshot& book)
{
    const auto& clash = book.clash;
    if (book.flatDefault && ! clash.declashPresent)
        return;

    bands.push_back (makeBand ("cut", clash.cutCenterHz, -clash.cutDb, clash.cutQ));
    bands.push_back (makeBand ("air", clash.addHighHz, clash.addHighDb, 0.0));
}

// The chain's bands follow the track's own; an air band the track already
// has is not doubled by the chain's.
void appendVocalChain (std::vector<EqBand>& bands, const TickInputs& in, const RulebookSnapshot& book)
{
    if (book.flatDefault && ! book.vocalBus.present)
        return;

    const auto& chain = in.serviceReply != nullptr ? in.serviceReply->vocalChain : book.vocalBus.chain;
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

void readLowEndEq (std::vector<EqBand>& bands, const EqRules::LowEnd& lowEnd)
{
    EqBand band = makeBand ("pultec", lowEnd.frequencyHz, 0.0, 0.0);
    band.boostDb = lowEnd.boostDb;
    band.attenDb = lowEnd.attenDb;
    bands.push_back (band);
}

std::vector<EqBand> rulebookEqBands (const TrackFeatures& features, const EqRules& rules)
{
    std::vector<EqBand> bands;
    if (! rules.present)
        return bands;

    const auto key = features.detectedInstrument.empty() ? std::string ("unknown") : features.detectedInstrument;

    if (const auto hpf = rules.highPassHz.find (key); hpf != rules.highPassHz.end())
    {
        auto band = makeBand ("hpf", hpf->second, 0.0, 0.0);
        band.slopeDbOct = 12.0;
        bands.push_back (band);
    }

    // The low-end shelf, for listed instruments that have low end to lift.
    const bool lowEnd = rules.lowEnd.instruments.count (key) > 0
                     && bandValue (features.frequencyBands, "low") > rules.lowEnd.lowBandAbove;

    if (key == "kick")
    {
        if (lowEnd)
            readLowEndEq (bands, rules.lowEnd);
        return bands;
    }
    if (isDrumKey (key))
        return bands;

    appendProblemZoneCuts (bands, rules, features.frequencyBands);

    const auto& air = rules.air;
    if (features.spectralRolloffHz < air.rolloffBelowHz && air.instruments.count (key) > 0)
        bands.push_back (makeBand ("air", air.frequencyHz, air.gainDb, 0.0));

    appendInstrumentBoosts (bands, rules, key);

    if (lowEnd)
        readLowEndEq (bands, rules.lowEnd);
    return bands;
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

    const auto& features = state.features;
    const auto key = features.detectedInstrument.empty() ? std::string ("unknown") : features.detectedInstrument;

    // The base list follows the measurements for four passes after a reset,
    // then stays as the fourth pass left it.
    auto bands = frozenAfterFourPasses ([&] { return baseBands (in, book, features); }, state.storedEqBands, state.perMix.eqPassCount);

    // The session: a clash without a frequency of its own, or a carve at the clash frequency.
    if (state.hubClash && state.hubClashFreqHz == 0.0f)
        appendDeclash (bands, book);
    if (out.parameters.on (ParamId::advSpace) && state.hubClashFreqHz > 0.0f && state.hubClashCutDb < 0.0f)
        bands.push_back (makeBand ("cut", state.hubClashFreqHz, state.hubClashCutDb, book.clash.carveQ));

    if (quenta::isVocalKey (key))
        appendVocalChain (bands, in, book);

    tameAir (bands, key, state);

    // The macros: brightness as a shelf scaled by the auto correction, warmth as a low-mid lift.
    const double brightness = state.perMix.topScale * (followedMacro (Macro::bright, out, state) - 100.0) / 100.0 * 7.0;
    if (std::abs (brightness) > 0.05)
        bands.push_back (makeBand ("air", 9000.0, brightness, 0.0));

    const auto& saturation = book.saturation;
    const double warmth = followedMacro (Macro::warmth, out, state);
    if (saturation.warmthLowMidDb > 0.0 && warmth > 100.0)
    {
        const double lift = std::min ((warmth - 100.0) / 100.0, 1.0) * saturation.warmthLowMidDb;
        if (lift > 0.03)
            bands.push_back (makeBand ("cut", saturation.warmthLowMidHz, lift, 0.7));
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
