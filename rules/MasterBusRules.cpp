#include "rules/MasterBusRules.h"

#include "rules/RulebookReaders.h"

#include <algorithm>
#include <string>

namespace
{
using Json = nlohmann::ordered_json;

// The ranges a mix can use. A rulebook number beyond one is taken at its
// edge: unbounded, a ceiling of 1e300 dB made the limiter's ceiling NaN,
// -1e300 dB silenced the mix, and a shelf of +1000 dB drove it into a wall
// near the ceiling, all reported as a good render.
// These are narrower than the general kinds of quantity: what a master bus can use.
using Range = RulebookRanges::Range;
constexpr Range eqGainDb { -18.0, 18.0 };
constexpr Range lowFrequencyHz { 20.0, 1000.0 };
constexpr Range highFrequencyHz { 1000.0, 20000.0 };
constexpr Range peakFrequencyHz { 20.0, 20000.0 };
constexpr Range glueRatio { 1.0, 20.0 };
constexpr Range glueAttackMs { 0.1, 500.0 };
constexpr Range glueReleaseMs { 10.0, 5000.0 };
constexpr Range glueReductionDb { 0.0, 12.0 };
constexpr Range targetLufsRange { -40.0, 0.0 };
constexpr Range ceilingDbfsRange { -20.0, 0.0 };
constexpr Range makeupDb { 0.0, 18.0 };
constexpr Range monoLowHzRange { 40.0, 200.0 };
constexpr Range sideLiftDbRange { 0.0, 6.0 };
constexpr Range sideLiftHzRange { 2000.0, 18000.0 };

// A plug-in entry's equaliser: the low shelf, up to six peaks, the high shelf.
void readChannelEq (const Json& sliders, std::vector<EqBand>& bands)
{
    if (const auto gain = jsonNumberOr (sliders, "Low Shelf Gain", 0.0); gain != 0.0)
    {
        // A pultec band states its lift as a boost (with no attenuation).
        const auto hz = lowFrequencyHz (jsonNumberOr (sliders, "Low Shelf Frequency", RulebookDefaults::mixBusLowShelfHz));
        bands.push_back ({ "pultec", hz, 0.0, 0.0, 0.0, eqGainDb (gain), 0.0 });
    }

    for (int n = 1; n <= 6; ++n)
    {
        const auto frequencyKey = "Peak " + std::to_string (n) + " Frequency";
        const auto gainKey = "Peak " + std::to_string (n) + " Gain";
        if (! jsonHasKey (sliders, frequencyKey) || ! jsonHasKey (sliders, gainKey))
            continue;

        const auto frequency = jsonNumberOr (sliders, frequencyKey, 0.0);
        const auto gain = jsonNumberOr (sliders, gainKey, 0.0);
        if (frequency > 0.0 && gain != 0.0)
            bands.push_back ({ "cut", peakFrequencyHz (frequency), eqGainDb (gain), 1.0 });
    }

    if (const auto gain = jsonNumberOr (sliders, "High Shelf Gain", 0.0); gain != 0.0)
    {
        const auto hz = highFrequencyHz (jsonNumberOr (sliders, "High Shelf Frequency", RulebookDefaults::mixBusHighShelfHz));
        bands.push_back ({ "air", hz, eqGainDb (gain) });
    }
}

void readMixBus (const Json& document, MasterBusRules& rules)
{
    const auto& chains = jsonObjectOrNull (document, "bus_chains");
    if (! jsonHasKey (chains, "mix_bus") || ! chains["mix_bus"].is_array())
        return;

    for (const auto& entry : chains["mix_bus"])
    {
        if (! entry.is_object())
            continue;

        const auto plugin = entry.contains ("plugin") ? jsonString (entry["plugin"]) : std::string();
        const auto& sliders = jsonObjectOrNull (entry, "sliders");

        if (plugin == "Compressor")
        {
            // A later compressor replaces an earlier one.
            MasterBusRules::GlueCompressor glue;
            glue.ratio = glueRatio (jsonNumberOr (sliders, "Ratio", glue.ratio));
            glue.attackMs = glueAttackMs (jsonNumberOr (sliders, "Attack", glue.attackMs));
            glue.releaseMs = glueReleaseMs (jsonNumberOr (sliders, "Release", glue.releaseMs));
            glue.gainReductionDb = glueReductionDb (jsonNumberOr (entry, "gr_db", glue.gainReductionDb));
            rules.glue = glue;
        }
        else if (plugin == "Channel EQ")
        {
            readChannelEq (sliders, rules.bands);
        }
    }
}

void readMastering (const Json& document, MasterBusRules& rules)
{
    const auto& mastering = jsonObjectOrNull (document, "mastering");

    // Moves of a tenth of a dB or less are none.
    if (const auto cut = eqGainDb (jsonNumberOr (mastering, "lowmid_cut_db", RulebookDefaults::lowMidCutDb)); cut < -0.1)
        rules.bands.push_back ({ "cut", lowFrequencyHz (jsonNumberOr (mastering, "lowmid_cut_hz", RulebookDefaults::lowMidCutHz)), cut, 1.1 });

    if (const auto lift = eqGainDb (jsonNumberOr (mastering, "air_lift_db", RulebookDefaults::airLiftDb)); lift > 0.1)
        rules.bands.push_back ({ "air", highFrequencyHz (jsonNumberOr (mastering, "air_lift_hz", RulebookDefaults::airLiftHz)), lift });

    rules.targetLufs = targetLufsRange (jsonNumberOr (mastering, "target_lufs", RulebookDefaults::targetLufs));
    rules.ceilingDbfs = ceilingDbfsRange (jsonNumberOr (mastering, "ceiling_db", RulebookDefaults::ceilingDbfs));
    rules.maxMakeupDb = makeupDb (jsonNumberOr (mastering, "max_makeup_db", RulebookDefaults::maxMakeupDb));
}

void readExtras (const Json& document, MasterBusRules& rules)
{
    const auto& extras = jsonObjectOrNull (jsonObjectOrNull (document, "dorv_moves_for_plugin"), "mixbus_extras");

    rules.console = jsonBoolOr (extras, "console_emulation", RulebookDefaults::consoleEmulation);
    rules.tape = jsonBoolOr (extras, "tape_saturation", RulebookDefaults::tapeSaturation);

    // Its presence asks for the high-band compressor, whatever it holds.
    rules.harshHighs = jsonHasKey (extras, "multiband_harsh_highs");

    // The key switches mono lows on in any form; only a list starting with a
    // number moves the corner.
    rules.monoLow = jsonHasKey (extras, "mono_low_below_hz");
    if (rules.monoLow)
    {
        const auto& corner = extras["mono_low_below_hz"];
        if (corner.is_array() && ! corner.empty() && corner.front().is_number())
            rules.monoLowHz = corner.front().get<double>();
    }
    rules.monoLowHz = monoLowHzRange (rules.monoLowHz);

    // The lift needs a number; any other value counts as no lift.
    rules.sideLift = jsonHasKey (extras, "side_high_lift_db") && extras["side_high_lift_db"].is_number();
    rules.sideLiftDb = sideLiftDbRange (jsonNumberOr (extras, "side_high_lift_db", RulebookDefaults::sideHighLiftDb));
    rules.sideLiftHz = sideLiftHzRange (jsonNumberOr (extras, "side_high_freq_hz", RulebookDefaults::sideHighFreqHz));
}
} // namespace

MasterBusRules readMasterBusRules (const Json& document)
{
    MasterBusRules rules;
    readMixBus (document, rules);
    readMastering (document, rules);
    readExtras (document, rules);
    return rules;
}
