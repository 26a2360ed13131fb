// The equaliser sections of a rulebook, read into their typed rules at load.
#include "rules/EqRules.h"

#include "rules/RulebookReaders.h"

namespace
{
using Json = nlohmann::ordered_json;

std::vector<EqRules::ProblemZone> readProblemZones (const Json& eq)
{
    std::vector<EqRules::ProblemZone> zones;
    // When `eq` is not an object, or `problem_zones` is missing or not an array, the result is an
    // empty list, and no zone cut is ever made.
    const auto found = eq.is_object() ? eq.find ("problem_zones") : eq.end();
    if (! eq.is_object() || found == eq.end() || ! found->is_array())
        return zones;

    for (const auto& zone : *found)
    {
        // A zone needs two numbers for its edges; any other shape is passed over.
        const auto range = zone.is_object() ? zone.find ("range") : zone.end();
        if (! zone.is_object() || range == zone.end() || ! range->is_array() || range->size() < 2
            || ! (*range)[0].is_number() || ! (*range)[1].is_number())
            continue;

        // The edges are kept in the order written and are not sorted. `problemZoneEnergy` only
        // counts analysis bands that lie strictly between lo and hi, so a zone written high-to-low
        // collects no energy.
        zones.push_back ({ (*range)[0].get<double>(), (*range)[1].get<double>(),
                           jsonNumberOr (zone, "threshold", RulebookDefaults::problemZoneThreshold) });
    }
    return zones;
}

std::map<std::string, std::vector<EqRules::Boost>> readBoosts (const Json& eq)
{
    std::map<std::string, std::vector<EqRules::Boost>> boosts;
    const auto& listed = jsonObjectOrNull (eq, "instrument_boosts");
    if (! listed.is_object())
        return boosts;

    for (const auto& [key, elements] : listed.items())
    {
        if (! elements.is_array())
            continue;

        // An instrument whose array holds no objects still gets an entry, with an empty list.
        // `rulebookEqBands` then adds no bells for it.
        auto& bells = boosts[key];
        for (const auto& boost : elements)
            if (boost.is_object())
                bells.push_back ({ jsonNumberOr (boost, "hz", RulebookDefaults::boostHz),
                                   jsonNumberOr (boost, "db", RulebookDefaults::boostDb),
                                   jsonNumberOr (boost, "q", RulebookDefaults::boostQ) });
    }
    return boosts;
}
} // namespace

EqRules readEqRules (const Json& document)
{
    EqRules rules;
    // `present` and the contents are read separately. When `eq` is missing or not an object, every
    // lookup below reads from null and keeps its default.
    rules.present = jsonHasValue (document, "eq");
    const auto& eq = jsonObjectOrNull (document, "eq");

    const auto& highPass = jsonObjectOrNull (eq, "instrument_hpf");
    if (highPass.is_object())
        for (const auto& [key, hz] : highPass.items())
            if (hz.is_number())
                rules.highPassHz.emplace (key, hz.get<double>());

    const auto& pultec = jsonObjectOrNull (eq, "pultec_low_trick");
    auto& lowEnd = rules.lowEnd;
    // When `instruments` is missing, the set is empty, so no instrument gets the low shelf,
    // whatever its other values.
    lowEnd.instruments = jsonStringSet (pultec, "instruments").value_or (std::set<std::string>());
    lowEnd.lowBandAbove = jsonNumberOr (pultec, "low_band_above", lowEnd.lowBandAbove);
    lowEnd.frequencyHz = jsonNumberOr (pultec, "frequency_hz", lowEnd.frequencyHz);
    lowEnd.boostDb = jsonNumberOr (pultec, "boost_db", lowEnd.boostDb);
    lowEnd.attenDb = jsonNumberOr (pultec, "atten_db", lowEnd.attenDb);

    rules.problemZones = readProblemZones (eq);
    // This caps each problem-zone cut. Energy 0.3 above the threshold asks for 9 dB, and a
    // `max_cut_db` of 6 limits it to -6 dB.
    rules.maxCutDb = jsonNumberOr (eq, "max_cut_db", rules.maxCutDb);

    const auto& air = jsonObjectOrNull (eq, "air_boost");
    rules.air.instruments = jsonStringSet (air, "instruments").value_or (std::set<std::string>());
    rules.air.rolloffBelowHz = jsonNumberOr (air, "rolloff_below_hz", rules.air.rolloffBelowHz);
    rules.air.frequencyHz = jsonNumberOr (air, "frequency_hz", rules.air.frequencyHz);
    rules.air.gainDb = jsonNumberOr (air, "gain_db", rules.air.gainDb);

    rules.boosts = readBoosts (eq);
    return rules;
}

ClashRules readClashRules (const Json& document)
{
    ClashRules rules;
    rules.declashPresent = jsonHasValue (document, "declash");

    const auto& declash = jsonObjectOrNull (document, "declash");
    rules.cutCenterHz = jsonNumberOr (declash, "cut_center_hz", rules.cutCenterHz);
    rules.cutDb = jsonNumberOr (declash, "cut_db", rules.cutDb);
    rules.cutQ = jsonNumberOr (declash, "cut_q", rules.cutQ);
    rules.addHighHz = jsonNumberOr (declash, "add_high_hz", rules.addHighHz);
    rules.addHighDb = jsonNumberOr (declash, "add_high_db", rules.addHighDb);

    // `carve_q` is read with the bounds 0.1 and 20. The Q is used for the carve at the clash
    // frequency in the EQ decision.
    rules.carveQ = jsonNumberWithin (jsonObjectOrNull (document, "separation"), "carve_q", rules.carveQ, 0.1, 20.0);
    return rules;
}

VocalBusRules readVocalBusRules (const Json& document)
{
    // The presence flag and the chain are read independently. The flag decides whether a flat
    // rulebook applies the chain at all.
    return { jsonHasValue (document, "bus_chains"), readBusChains (document) };
}

VocalChainDecision readBusChains (const Json& document)
{
    VocalChainDecision chain;
    const auto& chains = jsonObjectOrNull (document, "bus_chains");
    const auto vocals = chains.is_object() ? chains.find ("vocals") : chains.end();
    if (! chains.is_object() || vocals == chains.end() || ! vocals->is_array())
        return chain;

    // Each channel EQ starts from the one before it, the first from the plug-in's defaults.
    namespace defaults = RulebookDefaults;
    // These are running values. Each "Channel EQ" changes only the sliders it names, and only one
    // set of bands is made, from the final values. For example, a first EQ with Peak 2 Gain -3 and
    // a second with only High Shelf Gain 2 give a -3 dB peak and a 2 dB shelf.
    double peak2Hz = defaults::vocalBusPeak2Hz, peak2Db = defaults::vocalBusPeak2Db;
    double peak3Hz = defaults::vocalBusPeak3Hz, peak3Db = defaults::vocalBusPeak3Db;
    double shelfHz = defaults::vocalBusHighShelfHz, shelfDb = defaults::vocalBusHighShelfDb;
    bool sawEq = false;
    for (const auto& entry : *vocals)
    {
        const auto plugin = entry.is_object() ? jsonString (entry.value ("plugin", Json())) : std::string();
        if (plugin == "Channel EQ")
        {
            const auto& sliders = jsonObjectOrNull (entry, "sliders");
            // A Channel EQ without a sliders object is skipped entirely and does not set sawEq.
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
            // The drive flag is set by any of these three plug-ins, wherever they sit and whether
            // or not an EQ is present.
            chain.warmth = true;
        }
    }

    // Without a usable Channel EQ the chain has no bands, even though the defaults are non-zero.
    if (sawEq)
    {
        // A zero gain leaves its band out, and Peak 3 also needs a positive frequency. The bells
        // use fixed Qs of 1.0 and 1.2, and the shelf becomes an "air" band with Q 0.
        if (peak2Db != 0.0)
            chain.eq.push_back ({ "cut", peak2Hz, peak2Db, 1.0 });
        if (peak3Db != 0.0 && peak3Hz > 0.0)
            chain.eq.push_back ({ "cut", peak3Hz, peak3Db, 1.2 });
        if (shelfDb != 0.0)
            chain.eq.push_back ({ "air", shelfHz, shelfDb, 0.0 });
    }
    return chain;
}
