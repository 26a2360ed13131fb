// The channel's dynamics: compression, saturation and the de-esser. The
// compressor and saturation records freeze after four ticks; the macros, the
// vocal settings, the input trim and the auto-correction scale act on top of
// them on every tick.
#include "chain/ParameterIds.h"
#include "rules/DynamicsRules.h"
#include "rules/TickSteps.h"

#include "rules/BandAnalysis.h"
#include "rules/NumberText.h"
#include "rules/TrackNameGuess.h"
#include "rules/TrackTables.h"

#include <algorithm>
#include <cmath>

namespace
{
bool isOneOf (const std::string& key, std::initializer_list<const char*> keys)
{
    return std::any_of (keys.begin(), keys.end(), [&key] (const char* k) { return key == k; });
}

std::string instrumentKeyOf (const TrackFeatures& features)
{
    return features.detectedInstrument.empty() ? std::string ("unknown") : features.detectedInstrument;
}

// The profile the rulebook names for the instrument, else the built-in choice
// by kind of instrument and, for the rest, by how spiky it is.
std::string profileNameFor (const CompressionRules& rules, const std::string& key, double crest)
{
    if (const auto found = rules.profileFor.find (key); found != rules.profileFor.end())
        return found->second;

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
bool compressesInParallel (const CompressionRules& rules, const std::string& key, double crest)
{
    const double minCrest = rules.parallelMinCrest;
    if (rules.parallelFor.has_value())
        return rules.parallelFor->count (key) > 0 && (key == "kick" || crest > minCrest);
    return key == "kick" || ((key == "snare" || key == "drums") && crest > minCrest);
}

std::string consoleOf (const SaturationDecision& record)
{
    return record.consoleEmulation.empty() ? std::string ("Neve") : record.consoleEmulation;
}
} // namespace

CompressorDecision rulebookCompressor (const TrackFeatures& features, const CompressionRules& rules)
{
    CompressorDecision record;
    if (! rules.present)
    {
        record.active = false;
        return record;
    }

    const auto key = instrumentKeyOf (features);
    const double crest = features.crestFactorDb;

    // A track already flat in level and peaks has nothing to compress.
    if (crest < rules.skipIfCrestBelow && features.dynamicRangeDb < rules.skipIfDynamicRangeBelow)
    {
        record.active = false;
        return record;
    }

    record.profileKey = profileNameFor (rules, key, crest);
    const auto& profile = rules.profile (record.profileKey);

    const bool parallel = compressesInParallel (rules, key, crest);
    const double target = parallel ? rules.parallelTargetGrDb : rules.targetGrDb;

    record.attackMs = profile.attackMs;
    record.releaseMs = profile.releaseMs.value_or (record.releaseMs);
    record.releaseAuto = profile.releaseAuto;
    record.ratio = profile.ratio;

    record.active = true;
    record.thresholdDb = roundHalfEvenToDecimals (features.rmsDbfs + target, 1);
    record.targetGrDb = target;
    record.mixPct = parallel ? rules.parallelMixPct : 100.0;
    return record;
}

SaturationDecision rulebookSaturation (const TrackFeatures& features, const SaturationRules& rules)
{
    SaturationDecision record;
    if (! rules.present)
        return record;

    const auto key = instrumentKeyOf (features);

    // Tape rounds spiky tracks; tube thickens listed ones with real low end;
    // the console colours every tonal track when the rulebook asks for it.
    record.tape = features.crestFactorDb > rules.tapeIfCrestAbove;
    if (rules.tubeFor.count (key) > 0)
        record.tube = bandValue (features.frequencyBands, "low") + bandValue (features.frequencyBands, "sub")
                    > rules.tubeIfLowEnergyAbove;
    if (rules.consoleWarmth && key != "effects" && key != "unknown")
    {
        record.console = true;
        record.consoleEmulation = isOneOf (key, { "bass", "drums", "vocals" }) ? "Neve" : "SSL";
    }
    return record;
}

DeEsserDecision rulebookDeEsser (const std::string& key, const DeEsserRules& rules)
{
    const auto found = rules.targets.find (key);
    return found != rules.targets.end() ? found->second : DeEsserDecision {};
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
    // after four ticks of the track heard until the next reset.
    auto record = frozenAfterFourHeardPasses (
        [&] { return in.serviceReply != nullptr ? in.serviceReply->comp : rulebookCompressor (features, book.compression); },
        state.storedCompDecision, state.perMix.compPassCount, in.levelPrimed);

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

    auto record = frozenAfterFourHeardPasses (
        [&] { return in.serviceReply != nullptr ? in.serviceReply->sat : rulebookSaturation (features, book.saturation); },
        state.storedSatDecision, state.perMix.satPassCount, in.levelPrimed);

    // A voice gets no tape or tube; a saturating plug-in in its bus chain gives it console drive.
    if (quenta::isVocalKey (instrumentKeyOf (features)))
    {
        record.tape = record.tube = false;
        const bool drive = in.serviceReply != nullptr ? in.serviceReply->vocalChain.warmth : book.vocalBus.chain.warmth;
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

    const double splitHz = book.saturation.saturateAboveHz;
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
                                                   : rulebookDeEsser (instrumentKeyOf (state.features), book.deEsser);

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
