// The channel's dynamics: compression, saturation and the de-esser. The
// compressor and saturation records freeze after four ticks; the macros, the
// vocal settings, the input trim and the auto-correction scale act on top of
// them on every tick.
#include "chain/ParameterIds.h"
#include "rules/DynamicsRules.h"
#include "rules/TickSteps.h"

#include "rules/BandAnalysis.h"
#include "rules/EqRules.h"
#include "rules/NumberText.h"
#include "rules/RulebookReaders.h"
#include "rules/TrackNameGuess.h"
#include "rules/TrackTables.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace
{
using Json = nlohmann::ordered_json;

bool isOneOf (const std::string& key, std::initializer_list<const char*> keys)
{
    return std::any_of (keys.begin(), keys.end(), [&key] (const char* k) { return key == k; });
}

std::string instrumentKeyOf (const TrackFeatures& features)
{
    return features.detectedInstrument.empty() ? std::string ("unknown") : features.detectedInstrument;
}

// A decimal number filling the whole text (spaces around it allowed); anything else is 0.
double decimalOrZero (std::string_view text)
{
    while (! text.empty() && text.front() == ' ')
        text.remove_prefix (1);
    while (! text.empty() && text.back() == ' ')
        text.remove_suffix (1);
    if (! text.empty() && text.front() == '+')
        text.remove_prefix (1);

    double value = 0.0;
    const auto result = std::from_chars (text.data(), text.data() + text.size(), value);
    const bool whole = result.ec == std::errc() && result.ptr == text.data() + text.size();
    return whole && std::isfinite (value) ? value : 0.0;
}

// The profile the rulebook names for the instrument, else the built-in choice
// by kind of instrument and, for the rest, by how spiky it is.
std::string profileNameFor (const Json& compression, const std::string& key, double crest)
{
    const auto& profileFor = jsonObjectOrNull (compression, "profile_for");
    if (profileFor.is_object())
        if (const auto found = profileFor.find (key); found != profileFor.end() && found->is_string())
            return found->get<std::string>();

    if (isOneOf (key, { "kick", "snare", "drums", "toms", "hi-hat", "overheads", "percussion" }))
        return "drums_punch";
    if (key == "bass")
        return "bass_even";
    if (key == "vocals" || key == "backing vocals")
        return "vocals_control";
    return crest > 18.0 ? "drums_punch" : "gentle_warmth";
}

// Kicks always take parallel compression; listed (or, without a list,
// snare and drum) tracks only when they are spiky enough to need it.
bool compressesInParallel (const Json& compression, const std::string& key, double crest)
{
    const double minCrest = jsonNumberOr (compression, "parallel_comp_min_crest", 15.0);
    const auto listed = compression.find ("parallel_comp_for");
    if (listed != compression.end() && listed->is_array())
        return jsonArrayContains (compression, "parallel_comp_for", key) && (key == "kick" || crest > minCrest);
    return key == "kick" || ((key == "snare" || key == "drums") && crest > minCrest);
}

std::string consoleOf (const SaturationDecision& record)
{
    return record.consoleEmulation.empty() ? std::string ("Neve") : record.consoleEmulation;
}
} // namespace

double ratioFromText (const Json& ratio)
{
    const auto text = ratio.is_string() ? ratio.get<std::string>() : std::string ("2:1");
    const auto colon = text.find (':');
    if (colon == std::string::npos)
        return decimalOrZero (text);

    const double a = decimalOrZero (std::string_view (text).substr (0, colon));
    const double b = decimalOrZero (std::string_view (text).substr (colon + 1));
    return b != 0.0 ? a / b : a;
}

CompressorDecision rulebookCompressor (const TrackFeatures& features, const Json& document)
{
    CompressorDecision record;
    if (! jsonHasValue (document, "compression"))
    {
        record.active = false;
        return record;
    }

    const auto& compression = jsonObjectOrNull (document, "compression");
    const auto key = instrumentKeyOf (features);
    const double crest = features.crestFactorDb;

    // A track already flat in level and peaks has nothing to compress.
    if (crest < jsonNumberOr (compression, "skip_if_crest_below", 6.0)
        && features.dynamicRangeDb < jsonNumberOr (compression, "skip_if_dynamic_range_below", 6.0))
    {
        record.active = false;
        return record;
    }

    const auto name = profileNameFor (compression, key, crest);
    const auto& profiles = jsonObjectOrNull (compression, "profiles");
    static const Json none;
    const Json* profile = &none;
    if (profiles.is_object())
    {
        if (const auto found = profiles.find (name); found != profiles.end())
            profile = &*found;
        else if (const auto gentle = profiles.find ("gentle_warmth"); gentle != profiles.end())
            profile = &*gentle;
    }
    record.profileKey = name;

    const bool parallel = compressesInParallel (compression, key, crest);
    const double target = parallel ? jsonNumberOr (compression, "parallel_target_gr_db", 7.0)
                                   : jsonNumberOr (compression, "target_gr_db", 4.0);

    record.attackMs = jsonNumberOr (*profile, "attack_ms", 20.0);
    const auto release = profile->is_object() ? profile->find ("release_ms") : profile->end();
    if (profile->is_object() && release != profile->end())
    {
        if (release->is_number())
            record.releaseMs = release->get<double>();
        else if (release->is_string() && release->get_ref<const std::string&>() == "auto")
            record.releaseAuto = true;
    }
    const auto ratio = profile->is_object() ? profile->find ("ratio") : profile->end();
    record.ratio = ratioFromText (profile->is_object() && ratio != profile->end() ? *ratio : Json());

    record.active = true;
    record.thresholdDb = roundHalfEvenToDecimals (features.rmsDbfs + target, 1);
    record.targetGrDb = target;
    record.mixPct = parallel ? jsonNumberOr (compression, "parallel_mix_pct", 50.0) : 100.0;
    return record;
}

SaturationDecision rulebookSaturation (const TrackFeatures& features, const Json& document)
{
    SaturationDecision record;
    if (! jsonHasValue (document, "saturation"))
        return record;

    const auto& saturation = jsonObjectOrNull (document, "saturation");
    const auto key = instrumentKeyOf (features);

    // Tape rounds spiky tracks; tube thickens listed ones with real low end;
    // the console colours every tonal track when the rulebook asks for it.
    record.tape = features.crestFactorDb > jsonNumberOr (saturation, "tape_if_crest_above", 18.0);
    if (jsonArrayContains (saturation, "tube_for", key))
        record.tube = bandValue (features.frequencyBands, "low") + bandValue (features.frequencyBands, "sub")
                    > jsonNumberOr (saturation, "tube_if_low_energy_above", 0.3);
    if (jsonBoolOr (saturation, "console_warmth_enabled", false) && key != "effects" && key != "unknown")
    {
        record.console = true;
        record.consoleEmulation = isOneOf (key, { "bass", "drums", "vocals" }) ? "Neve" : "SSL";
    }
    return record;
}

DeEsserDecision rulebookDeEsser (const std::string& key, const Json& document)
{
    DeEsserDecision record;
    const auto& targets = jsonObjectOrNull (jsonObjectOrNull (document, "deesser"), "targets");
    const auto& target = jsonObjectOrNull (targets, key);
    if (! target.is_object())
        return record;

    record.active = true;
    record.frequencyHz = jsonNumberOr (target, "frequency_hz", 7000.0);
    record.thresholdDb = jsonNumberOr (target, "threshold_db", -22.0);
    record.ratio = jsonNumberOr (target, "ratio", 4.0);
    record.rangeDb = jsonNumberOr (target, "range_db", 6.0);
    return record;
}

namespace
{
// The input trim the chain applies this tick: the dynamics stages work after
// it, so their thresholds move with it.
double appliedTrimDb (const TickTargets& out)
{
    return out.fileGainDb.value_or (0.0f);
}
} // namespace

void decideCompression (const TickInputs& in, const RulebookSnapshot& book, MixState& state, TickTargets& out)
{
    const auto& features = state.features;

    // A usable reply's record replaces the rulebook's here; either freezes
    // after four ticks until the next reset.
    auto record = frozenAfterFourPasses (in.serviceReply != nullptr ? in.serviceReply->comp : rulebookCompressor (features, book.document),
                                         state.storedCompDecision, state.perMix.compPassCount);

    // A voice is compressed in parallel only while the user allows it.
    if (quenta::isVocalKey (instrumentKeyOf (features)) && ! out.parameters.on (ParamId::advParallel))
        record.mixPct = 100.0;

    record.thresholdDb += appliedTrimDb (out);

    // Punch above the middle switches the compressor on and digs in harder;
    // below it, the compressor eases off.
    const double punch = (followedMacro (Macro::punch, out, state) - 100.0) / 100.0;
    if (punch > 0.02)
    {
        record.active = true;
        record.ratio = std::max (record.ratio, 2.0 + 6.0 * punch);
        record.attackMs = std::min (record.attackMs, 15.0);
        record.thresholdDb -= 20.0 * punch;
        record.targetGrDb = std::max (record.targetGrDb, 10.0 * punch);
    }
    else if (punch < -0.02)
    {
        record.targetGrDb *= 1.0 + punch;
    }

    out.mainCompressor = record;
    auto& readouts = state.readouts;
    readouts.compActive = record.active;
    readouts.compRatio = (float) record.ratio;
    readouts.compGainReductionDb = (float) record.targetGrDb;
    readouts.compMixPct = (float) record.mixPct;

    if (in.rackSlotReady[(size_t) RackSlot::compressor])
        out.rackHints[(size_t) RackSlot::compressor] = std::vector<RackParameterHint> {
            { { "ratio" }, fixedText (record.ratio, 1) + ":1" },
            { { "attack" }, fixedText (record.attackMs, 1) },
            { { "release", "rel" }, generalText (record.releaseMs) },
            { { "threshold", "thresh", "thr" }, fixedText (record.thresholdDb, 1) },
        };
}

void decideSaturation (const TickInputs& in, const RulebookSnapshot& book, MixState& state, TickTargets& out)
{
    const auto& features = state.features;
    const auto& document = book.document;

    auto record = frozenAfterFourPasses (in.serviceReply != nullptr ? in.serviceReply->sat : rulebookSaturation (features, document),
                                         state.storedSatDecision, state.perMix.satPassCount);

    // A voice gets no tape or tube; a saturating plug-in in its bus chain gives it console drive.
    if (quenta::isVocalKey (instrumentKeyOf (features)))
    {
        record.tape = record.tube = false;
        const bool drive = in.serviceReply != nullptr ? in.serviceReply->vocalChain.warmth : readBusChains (document).warmth;
        if (drive)
        {
            record.console = true;
            record.consoleEmulation = consoleOf (record);
        }
    }

    // Warmth past the middle brings in the console, then tape from 130, then tube from 165.
    const double warmth = followedMacro (Macro::warmth, out, state);
    const double amount = warmth <= 100.0 ? warmth / 100.0 : 1.0 + 5.0 * (warmth - 100.0) / 100.0;
    if (warmth > 105.0)
    {
        if (! record.console && ! record.tube && ! record.tape)
        {
            record.console = true;
            record.consoleEmulation = consoleOf (record);
        }
        record.tape = record.tape || warmth > 130.0;
        record.tube = record.tube || warmth > 165.0;
    }

    auto settings = in.saturation;
    settings.enabled = record.tape || record.tube || record.console;
    settings.tape = record.tape;
    settings.tube = record.tube;
    settings.console = record.console;

    // The drive, scaled back by the auto correction, moves only by a step worth hearing.
    const float drive = (float) std::clamp (amount * state.perMix.topScale, 0.0, 2.0);
    if (std::abs (drive - settings.drive) >= 0.02f)
        settings.drive = drive;

    const double splitHz = jsonNumberOr (jsonObjectOrNull (document, "saturation"), "saturate_above_hz", 0.0);
    settings.splitCoefficient = splitHz > 1.0 && in.sampleRate > 0.0
                                  ? (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * splitHz / in.sampleRate))
                                  : 0.0f;
    out.saturation = settings;

    auto& readouts = state.readouts;
    readouts.satTape = record.tape;
    readouts.satTube = record.tube;
    readouts.satConsole = record.console;
    readouts.consoleMode = record.consoleEmulation == "SSL" ? 2 : record.consoleEmulation == "Neve" ? 1 : 0;
}

void decideDeEsser (const TickInputs& in, const RulebookSnapshot& book, MixState& state, TickTargets& out)
{
    const auto record = in.serviceReply != nullptr ? in.serviceReply->deess
                                                   : rulebookDeEsser (instrumentKeyOf (state.features), book.document);

    const double threshold = appliedTrimDb (out) + record.thresholdDb;
    out.deEsser = DeEsser::Settings { record.active, (float) record.frequencyHz, (float) threshold,
                                      (float) std::max (record.ratio, 1.0), (float) std::max (record.rangeDb, 0.0) };
    state.readouts.deEssActive = record.active;
    state.readouts.deEssFreqHz = (float) record.frequencyHz;

    if (in.rackSlotReady[(size_t) RackSlot::deesser] && record.active)
        out.rackHints[(size_t) RackSlot::deesser] = std::vector<RackParameterHint> {
            { { "frequency", "freq" }, generalText (record.frequencyHz) },
            { { "threshold", "thresh", "thr" }, fixedText (threshold, 1) },
            { { "range" }, fixedText (record.rangeDb, 1) },
            { { "ratio" }, fixedText (record.ratio, 1) },
        };
}
