// The vocal chain and what sits beside it on every track: the rider, the
// second compressor, the stereo stage with the pad treatment, the vocal
// clean-up and the transient shaper.
#include "chain/ParameterIds.h"
#include "rules/TickSteps.h"
#include "rules/TrackTables.h"
#include "rules/VocalChainRules.h"
#include "rules/VocalStageSwitches.h"

#include <algorithm>
#include <cmath>

namespace
{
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

StereoStage::Settings stereoFor (double corner, float widthPercent, bool pad, StereoStage::Settings settings)
{
    // Mono lows only while the track is widened; the crossover follows the
    // rulebook's corner either way.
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

TransientShaper::Settings transientFor (const TickInputs& in, const VocalChainRules::Transient& rules, const std::string& key)
{
    if (in.serviceReply != nullptr)
        return { in.serviceReply->transient.active, (float) in.serviceReply->transient.attack };

    // The rulebook's shaper goes to the instruments it lists, or to the kick alone.
    const bool forThisTrack = rules.instruments.has_value() ? rules.instruments->count (key) > 0 : key == "kick";

    if (rules.enabled && forThisTrack)
        return { true, (float) rules.attack };
    return { false, -20.0f };
}
} // namespace

void decideVocalChain (const TickInputs& in, const RulebookSnapshot& book, MixState& state, TickTargets& out)
{
    const auto& rules = book.vocal;
    const auto& features = state.features;
    const auto key = features.detectedInstrument.empty() ? std::string ("unknown") : features.detectedInstrument;
    const bool vocal = quenta::isVocalKey (key);
    auto& readouts = state.readouts;

    // The rider needs the rulebook's move, a voice and the user's switch.
    const bool rider = vocal && rules.levelRider && out.parameters.on (ParamId::rider);
    out.vocalRider = VocalRider::Settings { rider, (float) book.gain.targetRmsDbfs, 4.0f };
    readouts.vocalRider = rider;

    const bool multiStage = vocal && rules.multistageComp;
    out.secondCompressor = secondCompressorFor (multiStage, features.rmsDbfs + out.fileGainDb.value_or (0.0f));
    readouts.multiComp = multiStage;

    state.panSweepSwitch = out.parameters.on (ParamId::panSweep);

    const bool pad = rules.padMidSide && (key == "pad" || key == "synth");
    out.stereo = stereoFor (rules.monoLowBelowHz, state.widthPercent, pad, in.stereo);
    readouts.midSide = pad;

    // The clean-up's settings follow the rulebook on every tick; it runs,
    // and its delay counts, only on a voice with Clean Vocal on.
    out.vocalCleanup = rules.cleanup;
    out.cleanVocal = cleanVocalFor (key, out.parameters);

    const auto transient = transientFor (in, rules.transient, key);
    out.transientShaper = transient;
    readouts.transientActive = transient.enabled;
    readouts.transientAmount = transient.amountPercent;
}
