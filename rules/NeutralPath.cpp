// A finished loop or sample gets a neutral chain: its level staged, a rumble
// filter, light glue, and nothing else.
#include "chain/ParameterIds.h"
#include "rules/TickSteps.h"

#include "rules/GainPlan.h"

#include <cmath>

bool getsNeutralChain (const std::string& instrumentKey)
{
    return instrumentKey == "loop";
}

HubPublication decideNeutralChain (const TickInputs& in, const RulebookPtr& book, MixState& state, TickTargets& out)
{
    const auto& features = state.features;

    // Gain straight from the plan, without smoothing.
    const auto plan = planGainStaging (features, book->gain);
    state.measuredPlan = state.mapPlan = plan;
    out.fileGainDb = (float) plan.fileGainDb;
    out.faderDb = (float) plan.faderDb;
    state.faderTargetDb = (float) plan.faderTarget;
    state.gainClipped = plan.alreadyClipped;
    out.dynamicsClass = plan.crestLabel == "squashed" ? 0 : plan.crestLabel == "dynamic" ? 2 : 1;

    // Width as the knob says; the track is placed as a loop.
    state.widthPercent = out.parameters.plain (ParamId::macWidth);
    HubPublication publication;
    publication.instrumentKey = "loop";
    publication.levelDb = features.rmsDbfs + plan.fileGainDb + plan.faderDb;
    publication.rulebook = book;

    // A gentle rumble filter and no other EQ.
    EqBand rumble;
    rumble.kind = "hpf";
    rumble.freqHz = 24.0;
    rumble.slopeDbOct = 12.0;
    state.eqBands = { rumble };
    state.eqBandCount = 1;
    out.eqBands = state.eqBands;

    // Light glue on the main compressor; the second one off.
    CompressorDecision glue;
    glue.active = true;
    glue.ratio = 2.0;
    glue.attackMs = 30.0;
    glue.releaseMs = 250.0;
    glue.thresholdDb = features.rmsDbfs + plan.fileGainDb;
    glue.targetGrDb = 1.5;
    glue.mixPct = 100.0;
    out.mainCompressor = glue;

    CompressorDecision off;
    off.active = false;
    out.secondCompressor = off;

    // The window sees the glue and nothing else at work; the key it heard stays.
    auto& readouts = state.readouts;
    auto keyText = std::move (readouts.keyText);
    readouts = MixState::StageReadouts();
    readouts.keyText = std::move (keyText);
    readouts.compActive = true;
    readouts.compRatio = 2.0f;
    readouts.compGainReductionDb = 1.5f;
    readouts.compMixPct = 100.0f;

    // No saturation; a drive already close to nothing is left where it is.
    auto saturation = in.saturation;
    saturation.enabled = saturation.tape = saturation.tube = saturation.console = false;
    if (std::abs (saturation.drive) > 0.02f)
        saturation.drive = 0.0f;
    out.saturation = saturation;

    // De-esser and transient shaper at rest.
    out.deEsser = DeEsser::Settings { false, 7000.0f, -22.0f, 4.0f, 6.0f };
    out.transientShaper = TransientShaper::Settings { false, -20.0f };

    // No sends, no ducking.
    out.sends = SendsDecision();
    out.isKickSource = false;
    out.duckUnderKick = false;

    // Everything else neutral; the width stays as the stereo stage has it.
    out.vocalRider = VocalRider::Settings { false, 0.0f, 1.0f };
    out.cleanVocal = false;
    state.panSweepSwitch = false;
    out.panSweep = TickTargets::PanSweepTarget { false, 0.0f };
    auto stereo = in.stereo;
    stereo.monoLows = stereo.sideShelf = false;
    stereo.monoLowsHz = 40.0f;
    stereo.sideShelfHz = 2000.0f;
    stereo.sideShelfDb = 0.0f;
    out.stereo = stereo;

    return publication;
}
