// The dynamics sections of a rulebook, read into their typed rules at load.
#include "rules/DynamicsRules.h"

#include "rules/NumberText.h"
#include "rules/RulebookReaders.h"

#include <cmath>
#include <string_view>

namespace
{
using Json = nlohmann::ordered_json;

// A decimal number filling the whole text (spaces around it allowed); anything else is 0.
double decimalOrZero (std::string_view text)
{
    // An absent value and a non-finite one such as an overflowing exponent both come out as 0.
    const auto value = decimalValue (text);
    return value.has_value() && std::isfinite (*value) ? *value : 0.0;
}

CompressorProfile readProfile (const Json& profile)
{
    namespace ranges = RulebookRanges;
    CompressorProfile read;
    if (! profile.is_object())
        return read;

    // A non-object profile returns before this, so every field keeps the CompressorProfile
    // defaults.
    read.attackMs = jsonNumberWithin (profile, "attack_ms", read.attackMs, ranges::timeMs);
    // A number sets the release through ranges::timeMs; the text "auto" sets releaseAuto and keeps
    // the default release time; any other value changes neither.
    if (const auto release = profile.find ("release_ms"); release != profile.end())
    {
        if (release->is_number())
            read.releaseMs = ranges::timeMs (release->get<double>());
        else if (release->is_string() && release->get_ref<const std::string&>() == "auto")
            read.releaseAuto = true;
    }
    // Without a "ratio" key the profile's default ratio stays; with one, the parsed value still
    // passes through ranges::ratio.
    if (const auto ratio = profile.find ("ratio"); ratio != profile.end())
        read.ratio = ranges::ratio (ratioFromText (*ratio));
    return read;
}
} // namespace

// Reads "a:b" as a / b: "4:1" gives 4, "3:2" gives 1.5, plain "4" gives 4, "4:0" gives 4 because a
// zero divisor returns a, and "x:1" gives 0.
double ratioFromText (const Json& ratio)
{
    // Only text is parsed; a JSON number such as 4 also falls back to the default ratio.
    if (! ratio.is_string())
        return RulebookDefaults::profileRatio;

    const auto& text = ratio.get_ref<const std::string&>();
    const auto colon = text.find (':');
    if (colon == std::string::npos)
        return decimalOrZero (text);

    const double a = decimalOrZero (std::string_view (text).substr (0, colon));
    const double b = decimalOrZero (std::string_view (text).substr (colon + 1));
    return b != 0.0 ? a / b : a;
}

// The reference returned points into profiles or into a function-local static, so it stays valid
// for as long as this rules object does.
const CompressorProfile& CompressionRules::profile (const std::string& name) const
{
    static const CompressorProfile none;
    if (const auto found = profiles.find (name); found != profiles.end())
        return found->second;
    // An unknown name falls back to "gentle_warmth", and without that profile to the built-in
    // defaults.
    if (const auto gentle = profiles.find ("gentle_warmth"); gentle != profiles.end())
        return gentle->second;
    return none;
}

CompressionRules readCompressionRules (const Json& document)
{
    CompressionRules rules;
    // rulebookCompressor checks this first; when it is false, every track's compressor decision
    // comes out inactive.
    rules.present = jsonHasValue (document, "compression");
    const auto& compression = jsonObjectOrNull (document, "compression");

    rules.skipIfCrestBelow = jsonNumberWithin (compression, "skip_if_crest_below", rules.skipIfCrestBelow, RulebookRanges::spanDb);
    rules.skipIfDynamicRangeBelow = jsonNumberWithin (compression, "skip_if_dynamic_range_below", rules.skipIfDynamicRangeBelow, RulebookRanges::spanDb);

    const auto& profileFor = jsonObjectOrNull (compression, "profile_for");
    // Entries whose profile name is not text are skipped.
    if (profileFor.is_object())
        for (const auto& [key, name] : profileFor.items())
            if (name.is_string())
                rules.profileFor.emplace (key, name.get<std::string>());

    const auto& profiles = jsonObjectOrNull (compression, "profiles");
    if (profiles.is_object())
        for (const auto& [name, profile] : profiles.items())
            rules.profiles.emplace (name, readProfile (profile));

    // Left as an optional: compressesInParallel treats a missing list as kick, snare and drums
    // rather than as no instruments.
    rules.parallelFor = jsonStringSet (compression, "parallel_comp_for");
    rules.parallelMinCrest = jsonNumberWithin (compression, "parallel_comp_min_crest", rules.parallelMinCrest, RulebookRanges::spanDb);
    rules.parallelTargetGrDb = jsonNumberWithin (compression, "parallel_target_gr_db", rules.parallelTargetGrDb, RulebookRanges::amountDb);
    rules.parallelMixPct = jsonNumberWithin (compression, "parallel_mix_pct", rules.parallelMixPct, RulebookRanges::percent);
    rules.targetGrDb = jsonNumberWithin (compression, "target_gr_db", rules.targetGrDb, RulebookRanges::amountDb);
    return rules;
}

SaturationRules readSaturationRules (const Json& document)
{
    SaturationRules rules;
    rules.present = jsonHasValue (document, "saturation");
    const auto& saturation = jsonObjectOrNull (document, "saturation");

    rules.tapeIfCrestAbove = jsonNumberWithin (saturation, "tape_if_crest_above", rules.tapeIfCrestAbove, RulebookRanges::spanDb);
    // A missing list becomes an empty set, so no instrument is given tube.
    rules.tubeFor = jsonStringSet (saturation, "tube_for").value_or (std::set<std::string>());
    rules.tubeIfLowEnergyAbove = jsonNumberWithin (saturation, "tube_if_low_energy_above", rules.tubeIfLowEnergyAbove, RulebookRanges::share);
    rules.consoleWarmth = jsonBoolOr (saturation, "console_warmth_enabled", rules.consoleWarmth);
    // decideSaturation builds a split coefficient only when this is above 1 Hz; otherwise the
    // coefficient is 0.
    rules.saturateAboveHz = jsonNumberWithin (saturation, "saturate_above_hz", rules.saturateAboveHz, RulebookRanges::frequencyOrOffHz);
    rules.warmthLowMidDb = jsonNumberWithin (saturation, "warmth_low_mid_db", rules.warmthLowMidDb, RulebookRanges::moveDb);
    rules.warmthLowMidHz = jsonNumberWithin (saturation, "warmth_low_mid_hz", rules.warmthLowMidHz, RulebookRanges::frequencyHz);
    return rules;
}

DeEsserRules readDeEsserRules (const Json& document)
{
    DeEsserRules rules;
    // A missing "deesser" section or "targets" object leaves no targets, and rulebookDeEsser then
    // returns the inactive default decision for every instrument.
    const auto& targets = jsonObjectOrNull (jsonObjectOrNull (document, "deesser"), "targets");
    if (! targets.is_object())
        return rules;

    for (const auto& [key, target] : targets.items())
    {
        // A target that is not an object adds no entry, so that instrument also gets the inactive
        // default.
        if (! target.is_object())
            continue;

        DeEsserDecision record;
        // Each listed target is switched on, and its missing fields come from RulebookDefaults
        // rather than from DeEsserDecision's initial values.
        record.active = true;
        record.frequencyHz = jsonNumberWithin (target, "frequency_hz", RulebookDefaults::deEsserFrequencyHz, RulebookRanges::frequencyHz);
        record.thresholdDb = jsonNumberWithin (target, "threshold_db", RulebookDefaults::deEsserThresholdDb, RulebookRanges::levelDbfs);
        record.ratio = jsonNumberWithin (target, "ratio", RulebookDefaults::deEsserRatio, RulebookRanges::ratio);
        record.rangeDb = jsonNumberWithin (target, "range_db", RulebookDefaults::deEsserRangeDb, RulebookRanges::amountDb);
        rules.targets.emplace (key, record);
    }
    return rules;
}
