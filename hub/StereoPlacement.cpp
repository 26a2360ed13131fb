#include "hub/StereoPlacement.h"

#include "rules/RulebookReaders.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
using Json = nlohmann::ordered_json;

// Rulebooks may write pans as fractions or as percentages.
double positionFromRulebook (double value)
{
    return std::abs (value) > 1.0 ? std::clamp (value / 100.0, -1.0, 1.0) : value;
}

double magnitudeFromRulebook (double value)
{
    return value > 1.0 ? value / 100.0 : value;
}

bool isBackingVocalKey (const std::string& key)
{
    return key == "bvs" || key == "backing vocals";
}

std::vector<double> backingVocalTiers (const Json& stereo)
{
    const std::vector<double> defaultTiers { 0.45, 0.75, 0.9, 1.0 };

    if (! stereo.is_object())
        return defaultTiers;
    const auto written = stereo.find ("bv_pan_tiers");
    if (written == stereo.end() || ! written->is_array())
        return defaultTiers;

    std::vector<double> tiers;
    for (const auto& element : *written)
        if (element.is_number())
            tiers.push_back (magnitudeFromRulebook (element.get<double>()));

    // A tier list without a single number says nothing usable about the
    // spread, so the backing vocals keep the usual one rather than collapsing.
    return tiers.empty() ? defaultTiers : tiers;
}

double mirrored (double magnitude, int occurrence)
{
    return occurrence % 2 == 0 ? magnitude : -magnitude;
}
} // namespace

double readSideHints (const Json& stereo, const std::string& lowerName, bool& found)
{
    const auto hints = jsonObjectOrNull (stereo, "side_hints");
    if (! hints.is_object())
        return 0.0;

    for (const auto& entry : hints.items())
    {
        if (! entry.value().is_number())
            continue;
        if (entry.key().empty() || lowerName.find (entry.key()) != std::string::npos)
        {
            found = true;
            return entry.value().get<double>();
        }
    }
    return 0.0;
}

double panFromStereoRules (const Json& stereo, const std::string& instrumentKey, const std::string& lowerName, int occurrence)
{
    if (! lowerName.empty())
    {
        const auto byName = jsonObjectOrNull (stereo, "name_position");
        if (byName.is_object())
            for (const auto& entry : byName.items())
                if (entry.value().is_number()
                    && (entry.key().empty() || lowerName.find (entry.key()) != std::string::npos))
                    return clampPan (positionFromRulebook (entry.value().get<double>()));
    }

    // JSON has no NaN, so it cannot be mistaken for a written pan.
    const auto notWritten = std::numeric_limits<double>::quiet_NaN();
    const auto byInstrument = jsonNumberOr (jsonObjectOrNull (stereo, "pan_position"), instrumentKey, notWritten);
    if (! std::isnan (byInstrument))
        return clampPan (positionFromRulebook (byInstrument));

    occurrence = std::max (occurrence, 0);
    bool hinted = false;

    if (isBackingVocalKey (instrumentKey))
    {
        const auto tiers = backingVocalTiers (stereo);
        const auto index = std::min (tiers.size() - 1, static_cast<size_t> (occurrence / 2));
        const auto tier = tiers[index];
        const auto hint = readSideHints (stereo, lowerName, hinted);
        return clampPan (hinted ? tier * hint : mirrored (tier, occurrence));
    }

    const auto magnitude = magnitudeFromRulebook (jsonNumberOr (jsonObjectOrNull (stereo, "pan_magnitude"), instrumentKey, 0.0));
    if (magnitude == 0.0)
        return 0.0;

    const auto hint = readSideHints (stereo, lowerName, hinted);
    if (hinted)
        return clampPan (magnitude * hint);

    // Like tracks pair up left and right; each further pair sits closer in.
    const auto scale = 1.0 / static_cast<double> (occurrence / 2 + 1);
    return clampPan (mirrored (magnitude * scale, occurrence));
}

double clampPan (double pan)
{
    return std::isfinite (pan) ? std::clamp (pan, -1.0, 1.0) : 0.0;
}

std::string lowerCaseTrackName (const std::string& name)
{
    std::string lower (name);
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');
    return lower;
}
