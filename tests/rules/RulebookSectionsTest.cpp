// Every key the ticks read is taken from the document once, when the rulebook
// loads. For each section a table of its keys: a value of the key's own type
// arrives in the snapshot, and the key missing, of another JSON type, or
// under a parent that is not an object gives the key's default.
#include "rules/GainPlan.h"
#include "hub/PlacementRules.h"
#include "rules/GainRules.h"
#include "rules/RulebookSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Json = nlohmann::ordered_json;
using Pointer = Json::json_pointer;

// The JSON type a key's value must have; mistyped uses it to choose the other types to try.
enum class Kind
{
    number,
    boolean,
    text,
    list
};

// One key: the document around it with `@` where its value goes, a value of
// its kind and what the snapshot makes of that value, the default, and what
// to read. A key inside an array element is checked at its own level only:
// an element that is no object is no entry at all rather than an entry of
// defaults.
struct Key
{
    // JSON text with one bare `@` where the key's value goes; checkKeys quotes the marker so that
    // the text parses.
    std::string document;
    Kind kind;
    // JSON text of a valid value; it is parsed and put where the marker was.
    const char* value;
    // read is what the reader must return for value; fallback is what it must return in every
    // failing case.
    double read, fallback;
    // Pulls one number out of the snapshot; booleans and counts are converted to double so that
    // every key is compared the same way.
    std::function<double (const RulebookSnapshot&)> reader;
    // Set to false where the fallback only holds with the rest of the document in place. This
    // covers keys inside array elements and the sources list, whose fallback of -22 comes from a
    // sibling key.
    bool checkParents = true;
};

// Values of every JSON type but the key's own.
std::vector<Json> mistyped (Kind kind)
{
    // Samples of each JSON type; the text sample is "7" and the list holds 7, so a number wrapped
    // in another type must not be read as a number.
    const Json number = 7, boolean = true, text = "7", list = Json::array ({ 7 }), object = Json::object ({ { "7", 7 } });
    switch (kind)
    {
        case Kind::number: return { boolean, text, list, object, Json() };
        // Booleans are tried against both 7 and 0, so neither a non-zero nor a zero number may
        // pass as a boolean.
        case Kind::boolean: return { number, Json (0), text, list, object, Json() };
        case Kind::text: return { number, boolean, list, object, Json() };
        case Kind::list: return { number, boolean, text, object, Json() };
    }
    // Reached only with a value outside the enum; no wrong values are produced then.
    return {};
}

// Where `@` sits in the document.
bool findMarker (const Json& node, const Pointer& at, Pointer& found)
{
    // Depth-first search that adds each object key or array index to the pointer on the way down
    // and stops at the first string equal to "@".
    if (node.is_string() && node.get<std::string>() == "@")
    {
        found = at;
        return true;
    }
    if (node.is_object())
    {
        for (const auto& [key, child] : node.items())
            if (findMarker (child, at / key, found))
                return true;
    }
    else if (node.is_array())
    {
        for (size_t i = 0; i < node.size(); ++i)
            if (findMarker (node[i], at / i, found))
                return true;
    }
    return false;
}

double readFrom (const Json& document, const Key& key)
{
    // Builds a snapshot from the document and a name in the same way the rulebook load does, then
    // applies the key's reader to it.
    return key.reader (*makeRulebookSnapshot ({ document, "test" }));
}

void checkKeys (const std::vector<Key>& keys)
{
    for (const auto& key : keys)
    {
        // Only the first `@` is replaced, by a quoted string, so the text parses and findMarker
        // can find the marker.
        auto document = Json::parse (std::string (key.document).replace (key.document.find ('@'), 1, "\"@\""));
        Pointer leaf;
        ASSERT_TRUE (findMarker (document, Pointer(), leaf)) << key.document;
        SCOPED_TRACE (leaf.to_string());

        // The marker is replaced by the valid value; each case below copies this document and
        // changes one thing.
        document[leaf] = Json::parse (key.value);
        EXPECT_EQ (readFrom (document, key), key.read) << "the value " << key.value;

        for (const auto& wrong : mistyped (key.kind))
        {
            auto changed = document;
            // Only the leaf changes and everything around it stays valid, so a fallback here is
            // caused by the type alone.
            changed[leaf] = wrong;
            EXPECT_EQ (readFrom (changed, key), key.fallback) << "the value " << wrong.dump();
        }

        auto missing = document;
        // Removes the key from its parent object; leaf.back() is the key's own name.
        missing[leaf.parent_pointer()].erase (leaf.back());
        EXPECT_EQ (readFrom (missing, key), key.fallback) << "the key missing";

        if (! key.checkParents)
            continue;
        // A null document, as before any rulebook has loaded.
        EXPECT_EQ (readFrom (Json(), key), key.fallback) << "no document";
        // Replaces each ancestor in turn with the number 4, from the key's parent up to a child of
        // the root. For /gain/instrument_targets/drums/target it replaces
        // /gain/instrument_targets/drums, then /gain/instrument_targets, then /gain.
        for (auto parent = leaf.parent_pointer(); ! parent.empty(); parent = parent.parent_pointer())
        {
            auto changed = document;
            changed[parent] = 4;
            EXPECT_EQ (readFrom (changed, key), key.fallback) << parent.to_string() << " not an object";
        }
    }
}

// The band of `kind` (and, for cuts, of `q`) a chain holds, or nothing.
const EqBand* bandOf (const std::vector<EqBand>& bands, const char* kind, double q = 0.0)
{
    // The kind must match; cut bands must also match q exactly, which separates the cuts at q 1.0
    // and 1.2 below. The first match is returned, or nullptr.
    for (const auto& band : bands)
        if (band.kind == kind && (band.kind != "cut" || band.q == q))
            return &band;
    return nullptr;
}
} // namespace

// Two rows read the same fader_peak_ceiling_dbfs key, once into the gain rules and once into the
// limiter ceiling, each with its own default (-6 and -0.3).
TEST (RulebookSections, Gain)
{
    // targetRmsFor gives a source the target of the instrument group that lists it, and otherwise
    // the section's target_rms_dbfs. In the last row the list [3, "kick"] still finds "kick", so
    // number elements are skipped. With the list mistyped, "kick" is in no group and gets -22 from
    // its sibling key.
    checkKeys ({
        { R"({ "gain": { "target_rms_dbfs": @ } })", Kind::number, "-20", -20.0, -18.0, [] (auto& b) { return b.gain.targetRmsDbfs; } },
        { R"({ "gain": { "headroom_db": @ } })", Kind::number, "2", 2.0, 0.0, [] (auto& b) { return b.gain.headroomDb; } },
        { R"({ "gain": { "peak_ceiling_dbfs": @ } })", Kind::number, "-6", -6.0, -3.0, [] (auto& b) { return b.gain.peakCeilingDbfs; } },
        { R"({ "gain": { "fader_peak_ceiling_dbfs": @ } })", Kind::number, "-2", -2.0, -6.0, [] (auto& b) { return b.gain.faderPeakCeilingDbfs; } },
        { R"({ "gain": { "fader_peak_ceiling_dbfs": @ } })", Kind::number, "-2", -2.0, -0.3, [] (auto& b) { return b.limiterCeilingDbfs; } },
        { R"({ "gain": { "clip_warning_dbfs": @ } })", Kind::number, "-1", -1.0, -0.5, [] (auto& b) { return b.gain.clipWarningDbfs; } },
        { R"({ "gain": { "instrument_targets": { "drums": { "sources": [ "kick" ], "target": @ } } } })", Kind::number, "-14", -14.0,
          -18.0, [] (auto& b) { return targetRmsFor (b.gain, "kick"); } },
        { R"({ "gain": { "target_rms_dbfs": -22, "instrument_targets": { "drums": { "sources": @, "target": -14 } } } })", Kind::list,
          R"([ 3, "kick" ])", -14.0, -22.0, [] (auto& b) { return targetRmsFor (b.gain, "kick"); }, false },
    });
}

TEST (RulebookSections, Eq)
{
    // -1 marks that no problem zone exists. The zone row's fallback is 0, so a zone with a bad
    // threshold is still kept, with threshold 0.
    const auto zone = [] (auto& b) { return b.eq.problemZones.empty() ? -1.0 : b.eq.problemZones.front().threshold; };
    // Builds a reader for one field of the first guitar boost, or -1 when there is none. As with
    // the zone, fallbacks of 0, 0 and 1 mean that a boost with a bad field still exists with that
    // field's default.
    const auto boost = [] (double EqRules::Boost::*field) {
        return [field] (const RulebookSnapshot& b) {
            const auto found = b.eq.boosts.find ("guitar");
            return found == b.eq.boosts.end() || found->second.empty() ? -1.0 : found->second.front().*field;
        };
    };
    // List rows hold a non-string element next to the name, as in [1, "bass"], so the count of 1
    // shows that string members are still read when other members are skipped.
    checkKeys ({
        { R"({ "eq": { "max_cut_db": @ } })", Kind::number, "9", 9.0, 6.0, [] (auto& b) { return b.eq.maxCutDb; } },
        { R"({ "eq": { "instrument_hpf": { "bass": @ } } })", Kind::number, "40", 40.0, 0.0,
          [] (auto& b) { return b.eq.highPassHz.count ("bass") ? b.eq.highPassHz.at ("bass") : 0.0; } },
        { R"({ "eq": { "pultec_low_trick": { "instruments": @ } } })", Kind::list, R"([ 1, "bass" ])", 1.0, 0.0,
          [] (auto& b) { return (double) b.eq.lowEnd.instruments.count ("bass"); } },
        { R"({ "eq": { "pultec_low_trick": { "low_band_above": @ } } })", Kind::number, "0.5", 0.5, 0.25, [] (auto& b) { return b.eq.lowEnd.lowBandAbove; } },
        { R"({ "eq": { "pultec_low_trick": { "frequency_hz": @ } } })", Kind::number, "80", 80.0, 60.0, [] (auto& b) { return b.eq.lowEnd.frequencyHz; } },
        { R"({ "eq": { "pultec_low_trick": { "boost_db": @ } } })", Kind::number, "3", 3.0, 2.5, [] (auto& b) { return b.eq.lowEnd.boostDb; } },
        { R"({ "eq": { "pultec_low_trick": { "atten_db": @ } } })", Kind::number, "1", 1.0, 1.5, [] (auto& b) { return b.eq.lowEnd.attenDb; } },
        { R"({ "eq": { "problem_zones": [ { "range": [ 200, 400 ], "threshold": @ } ] } })", Kind::number, "0.2", 0.2, 0.0, zone, false },
        { R"({ "eq": { "air_boost": { "instruments": @ } } })", Kind::list, R"([ "piano", true ])", 1.0, 0.0,
          [] (auto& b) { return (double) b.eq.air.instruments.count ("piano"); } },
        { R"({ "eq": { "air_boost": { "rolloff_below_hz": @ } } })", Kind::number, "6000", 6000.0, 8000.0, [] (auto& b) { return b.eq.air.rolloffBelowHz; } },
        { R"({ "eq": { "air_boost": { "frequency_hz": @ } } })", Kind::number, "12000", 12000.0, 11000.0, [] (auto& b) { return b.eq.air.frequencyHz; } },
        { R"({ "eq": { "air_boost": { "gain_db": @ } } })", Kind::number, "3", 3.0, 2.0, [] (auto& b) { return b.eq.air.gainDb; } },
        { R"({ "eq": { "instrument_boosts": { "guitar": [ { "hz": @ } ] } } })", Kind::number, "900", 900.0, 0.0, boost (&EqRules::Boost::hz), false },
        { R"({ "eq": { "instrument_boosts": { "guitar": [ { "db": @ } ] } } })", Kind::number, "-2", -2.0, 0.0, boost (&EqRules::Boost::db), false },
        { R"({ "eq": { "instrument_boosts": { "guitar": [ { "q": @ } ] } } })", Kind::number, "2", 2.0, 1.0, boost (&EqRules::Boost::q), false },
        { R"({ "eq": { "resonance": { "strength": @ } } })", Kind::number, "0.5", 0.5, 0.0, [] (auto& b) { return (double) b.resonanceStrength; } },
    });

    // The section counts only as a non-empty object.
    EXPECT_FALSE (makeRulebookSnapshot ({ Json::parse (R"({ "eq": {} })"), "" })->eq.present);
    // present follows the non-empty-object rule: {} does not count, while any member does.
    EXPECT_TRUE (makeRulebookSnapshot ({ Json::parse (R"({ "eq": { "x": 1 } })"), "" })->eq.present);
}

TEST (RulebookSections, ClashAndVocalBus)
{
    // Reads one field of a band in the vocal bus chain's EQ, or `none` when that band is missing.
    const auto vocalBand = [] (const char* kind, double q, double EqBand::*field, double none) {
        return [=] (const RulebookSnapshot& b) {
            const auto* band = bandOf (b.vocalBus.chain.eq, kind, q);
            return band != nullptr ? band->*field : none;
        };
    };
    // Puts the slider entries inside a one-element vocals bus chain, so each slider key sits under
    // an array element and is checked with checkParents false.
    const auto sliders = [] (const char* inside) {
        return std::string (R"({ "bus_chains": { "vocals": [ { "plugin": "Channel EQ", "sliders": { )") + inside + " } } ] } }";
    };
    // The Peak 2 rows show the q 1.0 cut keeping 150 Hz and 1.5 dB when its slider is missing or
    // mistyped. The Peak 3 rows set the band's other slider and read the q 1.2 cut, which gives 0
    // in every failing case.
    checkKeys ({
        { R"({ "declash": { "cut_center_hz": @ } })", Kind::number, "2000", 2000.0, 1500.0, [] (auto& b) { return b.clash.cutCenterHz; } },
        { R"({ "declash": { "cut_db": @ } })", Kind::number, "3", 3.0, 2.5, [] (auto& b) { return b.clash.cutDb; } },
        { R"({ "declash": { "cut_q": @ } })", Kind::number, "2", 2.0, 1.2, [] (auto& b) { return b.clash.cutQ; } },
        { R"({ "declash": { "add_high_hz": @ } })", Kind::number, "12000", 12000.0, 10000.0, [] (auto& b) { return b.clash.addHighHz; } },
        { R"({ "declash": { "add_high_db": @ } })", Kind::number, "1", 1.0, 1.5, [] (auto& b) { return b.clash.addHighDb; } },
        { R"({ "separation": { "carve_q": @ } })", Kind::number, "2", 2.0, 1.0, [] (auto& b) { return b.clash.carveQ; } },
        { R"({ "flat_default": @ })", Kind::boolean, "true", 1.0, 0.0, [] (auto& b) { return (double) b.flatDefault; } },
        { sliders (R"("Peak 2 Frequency": @)"), Kind::number, "200", 200.0, 150.0, vocalBand ("cut", 1.0, &EqBand::freqHz, 0.0), false },
        { sliders (R"("Peak 2 Gain": @)"), Kind::number, "-1", -1.0, 1.5, vocalBand ("cut", 1.0, &EqBand::gainDb, 0.0), false },
        { sliders (R"("Peak 3 Gain": -2, "Peak 3 Frequency": @)"), Kind::number, "800", 800.0, 0.0, vocalBand ("cut", 1.2, &EqBand::freqHz, 0.0), false },
        { sliders (R"("Peak 3 Frequency": 800, "Peak 3 Gain": @)"), Kind::number, "-2", -2.0, 0.0, vocalBand ("cut", 1.2, &EqBand::gainDb, 0.0), false },
        { sliders (R"("High Shelf Frequency": @)"), Kind::number, "9000", 9000.0, 11000.0, vocalBand ("air", 0.0, &EqBand::freqHz, 0.0), false },
        { sliders (R"("High Shelf Gain": @)"), Kind::number, "3", 3.0, 2.0, vocalBand ("air", 0.0, &EqBand::gainDb, 0.0), false },
    });
}

TEST (RulebookSections, Compression)
{
    // Wraps a reader of one CompressorProfile field taken from the profile named "p".
    const auto profile = [] (auto read) { return [read] (const RulebookSnapshot& b) { return read (b.compression.profile ("p")); }; };
    // ratio is text: "3:2" reads as 3 / 2 = 1.5, and anything else gives 2. release_ms is read
    // twice: a number fills releaseMs, while the text "auto" sets releaseAuto instead.
    // parallel_comp_for is optional, and its reader's -1 marks it unset, which every failing case
    // gives.
    checkKeys ({
        { R"({ "compression": { "skip_if_crest_below": @ } })", Kind::number, "3", 3.0, 6.0, [] (auto& b) { return b.compression.skipIfCrestBelow; } },
        { R"({ "compression": { "skip_if_dynamic_range_below": @ } })", Kind::number, "3", 3.0, 6.0,
          [] (auto& b) { return b.compression.skipIfDynamicRangeBelow; } },
        { R"({ "compression": { "profile_for": { "kick": @ } } })", Kind::text, R"("punchy")", 1.0, 0.0,
          [] (auto& b) { return (double) b.compression.profileFor.count ("kick"); } },
        { R"({ "compression": { "profiles": { "p": { "ratio": @ } } } })", Kind::text, R"("3:2")", 1.5, 2.0,
          profile ([] (const CompressorProfile& p) { return p.ratio; }) },
        { R"({ "compression": { "profiles": { "p": { "attack_ms": @ } } } })", Kind::number, "5", 5.0, 20.0,
          profile ([] (const CompressorProfile& p) { return p.attackMs; }) },
        { R"({ "compression": { "profiles": { "p": { "release_ms": @ } } } })", Kind::number, "80", 80.0, 150.0,
          profile ([] (const CompressorProfile& p) { return p.releaseMs.value_or (150.0); }) },
        { R"({ "compression": { "profiles": { "p": { "release_ms": @ } } } })", Kind::text, R"("auto")", 1.0, 0.0,
          profile ([] (const CompressorProfile& p) { return (double) p.releaseAuto; }) },
        { R"({ "compression": { "parallel_comp_for": @ } })", Kind::list, R"([ "toms", 4 ])", 1.0, -1.0,
          [] (auto& b) { return b.compression.parallelFor ? (double) b.compression.parallelFor->count ("toms") : -1.0; } },
        { R"({ "compression": { "parallel_comp_min_crest": @ } })", Kind::number, "12", 12.0, 15.0, [] (auto& b) { return b.compression.parallelMinCrest; } },
        { R"({ "compression": { "parallel_target_gr_db": @ } })", Kind::number, "9", 9.0, 7.0, [] (auto& b) { return b.compression.parallelTargetGrDb; } },
        { R"({ "compression": { "parallel_mix_pct": @ } })", Kind::number, "30", 30.0, 50.0, [] (auto& b) { return b.compression.parallelMixPct; } },
        { R"({ "compression": { "target_gr_db": @ } })", Kind::number, "3", 3.0, 4.0, [] (auto& b) { return b.compression.targetGrDb; } },
    });

    // A profile of another name stands in through "gentle_warmth" only.
    const auto book = makeRulebookSnapshot ({ Json::parse (R"({ "compression": { "profiles": { "gentle_warmth": { "attack_ms": 9 } } } })"), "" });
    EXPECT_EQ (book->compression.profile ("missing").attackMs, 9.0);
}

TEST (RulebookSections, SaturationAndDeEsser)
{
    // Builds a reader of one DeEsserDecision field, taken from rulebookDeEsser for "vocals".
    const auto target = [] (double DeEsserDecision::*field) {
        return [field] (const RulebookSnapshot& b) { return rulebookDeEsser ("vocals", b.deEsser).*field; };
    };
    // tube_for is a list: ["bass"] gives a count of 1, and any other type leaves no entries.
    // console_warmth_enabled is a boolean, so the mistyped cases include both 7 and 0, and both
    // read as false.
    checkKeys ({
        { R"({ "saturation": { "tape_if_crest_above": @ } })", Kind::number, "15", 15.0, 18.0, [] (auto& b) { return b.saturation.tapeIfCrestAbove; } },
        { R"({ "saturation": { "tube_for": @ } })", Kind::list, R"([ "bass" ])", 1.0, 0.0, [] (auto& b) { return (double) b.saturation.tubeFor.count ("bass"); } },
        { R"({ "saturation": { "tube_if_low_energy_above": @ } })", Kind::number, "0.5", 0.5, 0.3,
          [] (auto& b) { return b.saturation.tubeIfLowEnergyAbove; } },
        { R"({ "saturation": { "console_warmth_enabled": @ } })", Kind::boolean, "true", 1.0, 0.0, [] (auto& b) { return (double) b.saturation.consoleWarmth; } },
        { R"({ "saturation": { "saturate_above_hz": @ } })", Kind::number, "200", 200.0, 0.0, [] (auto& b) { return b.saturation.saturateAboveHz; } },
        { R"({ "saturation": { "warmth_low_mid_db": @ } })", Kind::number, "2", 2.0, 0.0, [] (auto& b) { return b.saturation.warmthLowMidDb; } },
        { R"({ "saturation": { "warmth_low_mid_hz": @ } })", Kind::number, "300", 300.0, 250.0, [] (auto& b) { return b.saturation.warmthLowMidHz; } },
        { R"({ "deesser": { "targets": { "vocals": { "frequency_hz": @ } } } })", Kind::number, "6000", 6000.0, 7000.0, target (&DeEsserDecision::frequencyHz) },
        { R"({ "deesser": { "targets": { "vocals": { "threshold_db": @ } } } })", Kind::number, "-30", -30.0, -22.0, target (&DeEsserDecision::thresholdDb) },
        { R"({ "deesser": { "targets": { "vocals": { "ratio": @ } } } })", Kind::number, "6", 6.0, 4.0, target (&DeEsserDecision::ratio) },
        { R"({ "deesser": { "targets": { "vocals": { "range_db": @ } } } })", Kind::number, "9", 9.0, 6.0, target (&DeEsserDecision::rangeDb) },
    });
}

TEST (RulebookSections, VocalChain)
{
    // Reads one float setting of the vocal cleanup, widened to double for the comparison.
    const auto cleanup = [] (float VocalCleanup::Settings::*field) {
        return [field] (const RulebookSnapshot& b) { return (double) (b.vocal.cleanup.*field); };
    };
    // 10^-0.7 is the gain 14 dB below unity, since 20·log10 of it is -14. It is rounded through
    // float as the setting stores it and is the floor gain when reduction_db is missing or
    // mistyped.
    const auto fourteenDb = (double) (float) std::pow (10.0, -0.7);
    // A reduction_db of 20 becomes a floor gain of 10^(-20/20) = 0.1 at float precision. sidechain
    // enabled defaults to true, so its row uses false as the valid value to tell a read apart from
    // the fallback.
    checkKeys ({
        { R"({ "stereo": { "mono_low_below_hz": @ } })", Kind::number, "100", 100.0, 0.0, [] (auto& b) { return b.vocal.monoLowBelowHz; } },
        { R"({ "vocal_cleanup": { "denoise": { "reduction_db": @ } } })", Kind::number, "20", (double) (float) 0.1, fourteenDb,
          cleanup (&VocalCleanup::Settings::floorGain) },
        { R"({ "vocal_cleanup": { "denoise": { "sensitivity": @ } } })", Kind::number, "2", 2.0, 1.5, cleanup (&VocalCleanup::Settings::sensitivity) },
        { R"({ "vocal_cleanup": { "demud": { "freq_hz": @ } } })", Kind::number, "400", 400.0, 300.0, cleanup (&VocalCleanup::Settings::demudHz) },
        { R"({ "vocal_cleanup": { "demud": { "cut_db": @ } } })", Kind::number, "4", 4.0, 2.5, cleanup (&VocalCleanup::Settings::demudDb) },
        { R"({ "vocal_cleanup": { "demud": { "q": @ } } })", Kind::number, "2", 2.0, 1.0, cleanup (&VocalCleanup::Settings::demudQ) },
        { R"({ "vocal_cleanup": { "level": { "target_rms_dbfs": @ } } })", Kind::number, "-20", -20.0, -18.0,
          cleanup (&VocalCleanup::Settings::levelTargetDb) },
        { R"({ "vocal_cleanup": { "level": { "peak_ceiling_dbfs": @ } } })", Kind::number, "-3", -3.0, -1.0,
          cleanup (&VocalCleanup::Settings::levelCeilingDb) },
        { R"({ "vocal_cleanup": { "level": { "ride_strength": @ } } })", Kind::number, "0.25", 0.25, (double) 0.6f,
          cleanup (&VocalCleanup::Settings::levelStrength) },
        { R"({ "transient": { "enabled": @ } })", Kind::boolean, "true", 1.0, 0.0, [] (auto& b) { return (double) b.vocal.transient.enabled; } },
        { R"({ "transient": { "attack": @ } })", Kind::number, "10", 10.0, -20.0, [] (auto& b) { return b.vocal.transient.attack; } },
        { R"({ "transient": { "instruments": @ } })", Kind::list, R"([ "snare" ])", 1.0, -1.0,
          [] (auto& b) { return b.vocal.transient.instruments ? (double) b.vocal.transient.instruments->count ("snare") : -1.0; } },
        { R"({ "sidechain": { "enabled": @ } })", Kind::boolean, "false", 0.0, 1.0, [] (auto& b) { return (double) b.sidechain.enabled; } },
        { R"({ "sidechain": { "freq_below_hz": @ } })", Kind::number, "100", 100.0, 120.0, [] (auto& b) { return b.sidechain.belowHz; } },
        { R"({ "sidechain": { "gr_db": @ } })", Kind::number, "3", 3.0, 6.0, [] (auto& b) { return b.sidechain.gainReductionDb; } },
    });

    // The channel moves count by their presence, whatever they hold.
    const auto moves = makeRulebookSnapshot (
        { Json::parse (R"({ "dorv_moves_for_plugin": { "vocal_level_rider": false, "vocal_multistage_comp": null, "pad_mid_side": 0 } })"), "" });
    // Each flag is set by its key being present, even when it holds false, null or 0.
    EXPECT_TRUE (moves->vocal.levelRider && moves->vocal.multistageComp && moves->vocal.padMidSide);
    const auto none = makeRulebookSnapshot ({ Json::parse (R"({ "dorv_moves_for_plugin": [ "vocal_level_rider" ] })"), "" });
    // As an array the section has no keys, so all three flags stay off.
    EXPECT_FALSE (none->vocal.levelRider || none->vocal.multistageComp || none->vocal.padMidSide);
}

TEST (RulebookSections, SendsAndAutomation)
{
    // Builds a reader of one SendsDecision field, taken from rulebookSends for "pad".
    const auto sends = [] (double SendsDecision::*field) {
        return [field] (const RulebookSnapshot& b) { return rulebookSends ("pad", b.sends).*field; };
    };
    // "plate" and "room" each feed the first reverb send when alone; with "hall" present, "room"
    // feeds the second. A missing send reads -120. shared_space is read twice: a mistyped value is
    // not "hall" but is "plate", so its default is "plate".
    checkKeys ({
        { R"({ "sends": { "send_map": { "pad": { "plate": @ } } } })", Kind::number, "-20", -20.0, -120.0, sends (&SendsDecision::reverbSendDb) },
        { R"({ "sends": { "send_map": { "pad": { "room": @ } } } })", Kind::number, "-20", -20.0, -120.0, sends (&SendsDecision::reverbSendDb) },
        { R"({ "sends": { "send_map": { "pad": { "hall": -18, "room": @ } } } })", Kind::number, "-26", -26.0, -120.0, sends (&SendsDecision::reverb2SendDb) },
        { R"({ "sends": { "send_map": { "pad": { "slap": @ } } } })", Kind::number, "-24", -24.0, -120.0, sends (&SendsDecision::delaySendDb) },
        { R"({ "sends": { "send_map": { "pad": { "duck": @ } } } })", Kind::number, "0.3", 0.3, 0.0, sends (&SendsDecision::duck) },
        { R"({ "sends": { "shared_space": @ } })", Kind::text, R"("hall")", 1.0, 0.0, [] (auto& b) { return (double) (b.sends.sharedSpace == "hall"); } },
        { R"({ "sends": { "shared_space": @ } })", Kind::text, R"("hall")", 0.0, 1.0, [] (auto& b) { return (double) (b.sends.sharedSpace == "plate"); } },
        { R"({ "sends": { "wet_trim_db": @ } })", Kind::number, "-3", -3.0, 0.0, [] (auto& b) { return b.sends.wetTrimDb; } },
        { R"({ "sends": { "per_instrument_spaces": @ } })", Kind::boolean, "true", 1.0, 0.0, [] (auto& b) { return (double) b.sends.perInstrumentSpaces; } },
        { R"({ "automation": { "fx_send_db": @ } })", Kind::number, "5", 5.0, 3.0, [] (auto& b) { return b.automation.fxSendDb; } },
        { R"({ "automation": { "energy_range_db": @ } })", Kind::number, "9", 9.0, 6.0, [] (auto& b) { return b.automation.energyRangeDb; } },
        { R"({ "automation": { "width_amount": @ } })", Kind::number, "0.5", 0.5, 0.25, [] (auto& b) { return b.automation.widthAmount; } },
        { R"({ "automation": { "volume_ride_db": @ } })", Kind::number, "2", 2.0, 0.0, [] (auto& b) { return b.automation.volumeRideDb; } },
        { R"({ "auto_correct": { "max_added_top_db": @ } })", Kind::number, "4", 4.0, 3.0, [] (auto& b) { return b.maxAddedTopDb; } },
    });
}

// Every number of the demo engineer's rulebook at the ends of double's range:
// each field the sections read from it stays within the range it can take,
// where -1e308 once gave level offsets of minus infinity and a silent mix.
TEST (RulebookSections, NumbersPastTheirRangeActAsTheNearestEnd)
{
    // The demo rulebook is found relative to the QUENTA_TEST_FIXTURES folder.
    const auto demo = juce::File (QUENTA_TEST_FIXTURES).getChildFile ("../../tools/demo/demo_engineer.json");
    const auto original = Json::parse (demo.loadFileAsString().toStdString());
    // Replaces every number at any depth, in objects and arrays alike, and leaves strings,
    // booleans and nulls alone; it is a std::function so the lambda can call itself.
    const std::function<void (Json&, double)> setEveryNumber = [&] (Json& value, double to)
    {
        if (value.is_number())
            value = to;
        else if (value.is_structured())
            for (auto& element : value)
                setEveryNumber (element, to);
    };

    // Both values are finite doubles close to the limits, so a reader that scales or adds to them
    // can overflow. The checks below require a finite value inside each field's range.
    for (const double extreme : { -1e308, 1e308 })
    {
        SCOPED_TRACE (extreme);
        auto document = original;
        setEveryNumber (document, extreme);
        const auto gain = readGainRules (document);
        const auto placement = readPlacementRules (document);
        // Built directly from a Rulebook, not through makeRulebookSnapshot.
        const RulebookSnapshot book (Rulebook { document, "demo" });

        // Fails when the value is not finite or lies outside [lowest, highest]; a NaN fails too.
        const auto within = [] (double value, double lowest, double highest, const char* what)
        {
            EXPECT_TRUE (std::isfinite (value) && value >= lowest && value <= highest) << what << " = " << value;
        };
        for (const auto& [value, what] : std::vector<std::pair<double, const char*>> {
                 { gain.targetRmsDbfs, "target_rms_dbfs" },
                 { gain.peakCeilingDbfs, "peak_ceiling_dbfs" },
                 { gain.faderPeakCeilingDbfs, "fader_peak_ceiling_dbfs" },
                 { book.limiterCeilingDbfs, "the limiter's ceiling" } })
            within (value, -60.0, 0.0, what);
        // Every instrument target must stay within the same range as the overall targets.
        for (const auto& target : gain.instrumentTargets)
            within (target.targetRmsDbfs, -60.0, 0.0, "an instrument's target");
        for (const auto& [name, position] : placement.positions)
        {
            within (position.depthDb, -24.0, 24.0, "depth_db");
            within (position.priority, -1e6, 1e6, "priority");
        }
        within (placement.minLevelDb, -120.0, 0.0, "min_level_db");
        within (placement.carveDb, -24.0, 24.0, "carve_db");
        within (placement.maxTrim, 0.0, 24.0, "max_trim");
        for (const auto& [value, what] : std::vector<std::pair<double, const char*>> {
                 { placement.panThreshold, "pan_thresh" }, { placement.panPush, "pan_push" }, { placement.maxPan, "max_pan" } })
            within (value, 0.0, 1.0, what);
        // carve_q must stay between 0.1 and 20 at either extreme.
        within (book.clash.carveQ, 0.1, 20.0, "carve_q");
    }

    // The demo itself reads as written.
    const auto gain = readGainRules (original);
    // -18 and -90 lie inside the ranges above, so these two in-range values pass through
    // unchanged.
    EXPECT_DOUBLE_EQ (gain.targetRmsDbfs, -18.0);
    EXPECT_DOUBLE_EQ (readPlacementRules (original).minLevelDb, -90.0);
}
