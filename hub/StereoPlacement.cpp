/*
 * Reads the rulebook's stereo section into StereoRules once, then gives each track a pan from
 * those rules. Reading keeps only numeric entries and converts percentages to fractions.
 * panFromStereoRules then tries, in order, name fragments, the instrument's fixed pan,
 * backing-vocal tiers, and finally a magnitude mirrored by occurrence. Every result is clamped to
 * -1..1.
 */
#include "hub/StereoPlacement.h"

#include "rules/RulebookDefaults.h"
#include "rules/RulebookReaders.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using Json = nlohmann::ordered_json;

// Rulebooks may write pans as fractions or as percentages.
double positionFromRulebook (double value)
{
    // Anything beyond ±1 is read as a percentage: 30 becomes 0.3 and 150 clamps to 1. Both 0.5 and
    // exactly 1 stay as they are.
    return std::abs (value) > 1.0 ? std::clamp (value / 100.0, -1.0, 1.0) : value;
}

double magnitudeFromRulebook (double value)
{
    // Here only values above 1 count as percentages, so 60 gives 0.6 while 0.6 stays 0.6. Negative
    // values are not scaled.
    return value > 1.0 ? value / 100.0 : value;
}

bool isBackingVocalKey (const std::string& key)
{
    return key == "bvs" || key == "backing vocals";
}

double mirrored (double magnitude, int occurrence)
{
    // Even occurrences keep the sign and odd ones flip it, so occurrences 0, 1 and 2 sit right,
    // left and right.
    return occurrence % 2 == 0 ? magnitude : -magnitude;
}
} // namespace

StereoRules readStereoRules (const Json& stereo)
{
    StereoRules rules;

    // Each number of a section as the given reading makes it.
    auto numericEntries = [&stereo] (const char* key, double (*reading) (double))
    {
        std::vector<std::pair<std::string, double>> entries;
        // A missing or non-object section yields no entries, and non-numeric values are skipped.
        const auto& section = jsonObjectOrNull (stereo, key);
        if (section.is_object())
            for (const auto& entry : section.items())
                if (entry.value().is_number())
                    entries.emplace_back (entry.key(), reading (entry.value().get<double>()));
        return entries;
    };
    const auto factor = [] (double value) { return RulebookRanges::panFactor (value); };
    const auto magnitude = [] (double value) { return RulebookRanges::panFactor (magnitudeFromRulebook (value)); };

    rules.namePositions = numericEntries ("name_position", positionFromRulebook);
    rules.sideHints = numericEntries ("side_hints", factor);
    for (const auto& [key, pan] : numericEntries ("pan_position", positionFromRulebook))
        rules.instrumentPositions.emplace (key, pan);
    for (const auto& [key, size] : numericEntries ("pan_magnitude", magnitude))
        rules.panMagnitudes.emplace (key, size);

    // Each tier goes through the same percentage conversion and panFactor as the magnitudes;
    // non-numeric elements are dropped.
    const auto written = stereo.is_object() ? stereo.find ("bv_pan_tiers") : stereo.end();
    if (stereo.is_object() && written != stereo.end() && written->is_array())
        for (const auto& element : *written)
            if (element.is_number())
                rules.backingVocalTiers.push_back (magnitude (element.get<double>()));

    // A tier list without a single number says nothing usable about the
    // spread, so the backing vocals keep the usual one rather than collapsing.
    if (rules.backingVocalTiers.empty())
        rules.backingVocalTiers.assign (RulebookDefaults::backingVocalTiers.begin(), RulebookDefaults::backingVocalTiers.end());

    return rules;
}

double readSideHints (const StereoRules& stereo, const std::string& lowerName, bool& found)
{
    for (const auto& [key, hint] : stereo.sideHints)
    {
        // An empty key matches every name, so one listed early overrides every later hint. found
        // is only ever set to true, so the caller must start it at false.
        if (key.empty() || lowerName.find (key) != std::string::npos)
        {
            found = true;
            return hint;
        }
    }
    return 0.0;
}

double panFromStereoRules (const StereoRules& stereo, const std::string& instrumentKey, const std::string& lowerName, int occurrence)
{
    // An empty name skips the fragments entirely. Otherwise the first fragment in file order that
    // occurs in the name wins, and an empty fragment matches any name.
    if (! lowerName.empty())
        for (const auto& [fragment, pan] : stereo.namePositions)
            if (fragment.empty() || lowerName.find (fragment) != std::string::npos)
                return clampPan (pan);

    const auto byInstrument = stereo.instrumentPositions.find (instrumentKey);
    if (byInstrument != stereo.instrumentPositions.end())
        return clampPan (byInstrument->second);

    // A negative occurrence counts as the first track.
    occurrence = std::max (occurrence, 0);
    bool hinted = false;

    if (isBackingVocalKey (instrumentKey))
    {
        const auto& tiers = stereo.backingVocalTiers;
        // Each pair of backing vocals shares a tier, and later pairs stay on the last tier. With
        // tiers 0.4 and 0.7, occurrences 0 and 1 get ±0.4, and occurrences 2 onward get ±0.7.
        // Rules built by readStereoRules never have empty tiers.
        const auto index = std::min (tiers.size() - 1, static_cast<size_t> (occurrence / 2));
        const auto tier = tiers[index];
        const auto hint = readSideHints (stereo, lowerName, hinted);
        // A side hint replaces the mirroring, so the tier is multiplied by the hint's factor
        // instead.
        return clampPan (hinted ? tier * hint : mirrored (tier, occurrence));
    }

    const auto written = stereo.panMagnitudes.find (instrumentKey);
    const auto magnitude = written != stereo.panMagnitudes.end() ? written->second : RulebookDefaults::panMagnitude;
    // A magnitude of 0 centres the track before any side hint is consulted.
    if (magnitude == 0.0)
        return 0.0;

    const auto hint = readSideHints (stereo, lowerName, hinted);
    if (hinted)
        return clampPan (magnitude * hint);

    // Like tracks pair up left and right; each further pair sits closer in.
    const auto scale = 1.0 / static_cast<double> (occurrence / 2 + 1);
    // For magnitude 0.6, occurrences 0 to 4 give 0.6, -0.6, 0.3, -0.3 and 0.2.
    return clampPan (mirrored (magnitude * scale, occurrence));
}

double clampPan (double pan)
{
    // NaN and infinities centre the track, and finite values are cut to the range, so 1.4 becomes
    // 1.
    return std::isfinite (pan) ? std::clamp (pan, -1.0, 1.0) : 0.0;
}

std::string lowerCaseTrackName (const std::string& name)
{
    std::string lower (name);
    // Only ASCII A to Z change; every other byte, multi-byte UTF-8 included, is copied as it is.
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');
    return lower;
}
