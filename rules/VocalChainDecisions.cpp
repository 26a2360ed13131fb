// The vocal chain and what sits beside it on every track: the rider, the
// second compressor, the stereo stage with the pad treatment, the vocal
// clean-up and the transient shaper.
#include "chain/ParameterIds.h"
#include "rules/RulebookReaders.h"
#include "rules/TickSteps.h"
#include "rules/TrackTables.h"
#include "rules/VocalChainRules.h"

#include <algorithm>
#include <cmath>

namespace
{
// The moves the rulebook's plug-in section asks of this track; a move counts
// by its presence, whatever it holds.
bool asksFor (const nlohmann::ordered_json& moves, const char* move)
{
    return moves.is_object() && moves.contains (move);
}

CompressorDecision secondCompressorFor (bool multiStage, double levelDb)
{
    // A gentle second stage after the main compressor, aimed 3 dB above the
    // track's level as it reaches the chain.
    CompressorDecision decision;
    decision.active = multiStage;
    if (multiStage)
    {
        decision.ratio = 1.3;
        decision.attackMs = 30.0;
        decision.releaseMs = 200.0;
        decision.targetGrDb = 1.0;
        decision.thresholdDb = levelDb + 3.0;
    }
    return decision;
}

StereoStage::Settings stereoFor (const nlohmann::ordered_json& document, float widthPercent, bool pad,
                                 StereoStage::Settings settings)
{
    // Mono lows only while the track is widened; the crossover follows the
    // rulebook's corner either way.
    const auto corner = jsonNumberOr (jsonObjectOrNull (document, "stereo"), "mono_low_below_hz", 0.0);
    settings.monoLows = corner > 0.0 && widthPercent > 100.0f;
    settings.monoLowsHz = (float) std::clamp (corner, 40.0, 200.0);

    // The pad treatment is a lift of the sides' top end.
    settings.sideShelf = pad;
    settings.sideShelfHz = 10000.0f;
    settings.sideShelfDb = 2.0f;

    settings.width = std::clamp (widthPercent / 100.0f, 0.0f, 2.0f);
    settings.widthEnabled = std::abs (settings.width - 1.0f) > 0.02f;
    return settings;
}

TransientShaper::Settings transientFor (const TickInputs& in, const nlohmann::ordered_json& document, const std::string& key)
{
    if (in.serviceReply != nullptr)
        return { in.serviceReply->transient.active, (float) in.serviceReply->transient.attack };

    // The rulebook's shaper goes to the instruments it lists, or to the kick alone.
    const auto& section = jsonObjectOrNull (document, "transient");
    const auto& listed = section.is_object() ? section.find ("instruments") : section.end();
    const bool forThisTrack = section.is_object() && listed != section.end() && listed->is_array()
                                ? jsonArrayContains (section, "instruments", key)
                                : key == "kick";

    if (jsonBoolOr (section, "enabled", false) && forThisTrack)
        return { true, (float) jsonNumberOr (section, "attack", -20.0) };
    return { false, -20.0f };
}
} // namespace

VocalCleanup::Settings vocalCleanupFrom (const nlohmann::ordered_json& document)
{
    const auto& cleanup = jsonObjectOrNull (document, "vocal_cleanup");
    const auto& denoise = jsonObjectOrNull (cleanup, "denoise");
    const auto& demud = jsonObjectOrNull (cleanup, "demud");
    const auto& level = jsonObjectOrNull (cleanup, "level");

    VocalCleanup::Settings settings;

    // The reduction is a depth whatever its sign; 100 dB or more is silence.
    const auto reductionDb = std::abs (jsonNumberOr (denoise, "reduction_db", 14.0));
    settings.floorGain = reductionDb >= 100.0 ? 0.0f : (float) std::pow (10.0, -reductionDb / 20.0);
    settings.sensitivity = (float) std::clamp (jsonNumberOr (denoise, "sensitivity", 1.5), 0.5, 4.0);

    settings.demudHz = (float) jsonNumberOr (demud, "freq_hz", 300.0);
    settings.demudDb = (float) jsonNumberOr (demud, "cut_db", 2.5);
    settings.demudQ = (float) jsonNumberOr (demud, "q", 1.0);

    settings.levelTargetDb = (float) jsonNumberOr (level, "target_rms_dbfs", -18.0);
    settings.levelCeilingDb = (float) jsonNumberOr (level, "peak_ceiling_dbfs", -1.0);
    settings.levelStrength = (float) std::clamp (jsonNumberOr (level, "ride_strength", 0.6), 0.0, 1.0);
    return settings;
}

void decideVocalChain (const TickInputs& in, const RulebookSnapshot& book, MixState& state, TickTargets& out)
{
    const auto& document = book.document;
    const auto& features = state.features;
    const auto key = features.detectedInstrument.empty() ? std::string ("unknown") : features.detectedInstrument;
    const bool vocal = quenta::isVocalKey (key);
    const auto& moves = jsonObjectOrNull (document, "dorv_moves_for_plugin");
    auto& readouts = state.readouts;

    // The rider needs the rulebook's move, a voice and the user's switch.
    const bool rider = vocal && asksFor (moves, "vocal_level_rider") && out.parameters.on (ParamId::rider);
    out.vocalRider = VocalRider::Settings { rider, (float) jsonNumberOr (jsonObjectOrNull (document, "gain"), "target_rms_dbfs", -18.0), 4.0f };
    readouts.vocalRider = rider;

    const bool multiStage = vocal && asksFor (moves, "vocal_multistage_comp");
    out.secondCompressor = secondCompressorFor (multiStage, features.rmsDbfs + out.fileGainDb.value_or (0.0f));
    readouts.multiComp = multiStage;

    state.panSweepSwitch = out.parameters.on (ParamId::panSweep);

    const bool pad = asksFor (moves, "pad_mid_side") && (key == "pad" || key == "synth");
    out.stereo = stereoFor (document, state.widthPercent, pad, in.stereo);
    readouts.midSide = pad;

    // The clean-up's settings follow the rulebook on every tick; it runs,
    // and its delay counts, only on a voice with Clean Vocal on.
    out.vocalCleanup = vocalCleanupFrom (document);
    out.cleanVocal = vocal && out.parameters.on (ParamId::cleanVocal);

    const auto transient = transientFor (in, document, key);
    out.transientShaper = transient;
    readouts.transientActive = transient.enabled;
    readouts.transientAmount = transient.amountPercent;
}
