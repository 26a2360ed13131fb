// A finished loop or sample gets a neutral chain: its level staged, a rumble
// filter, light glue, and nothing else.
#include "rules/RuleEngine.h"

#include "processor/QuentaAudioProcessor.h"
#include "rules/CompressorDecisionApplier.h"
#include "rules/EqBandApplier.h"
#include "rules/GainPlan.h"
#include "rules/SendsDecisionApplier.h"

#include <cmath>

void RuleEngine::neutralPath()
{
    auto& chain = owner.channelStrip;
    auto& stages = owner.stages;

    // 1. Gain straight from the plan, no smoothing.
    const auto plan = planGainStaging (features, *owner.rulebook);
    chain.fileGainDb.store ((float) plan.fileGainDb);
    chain.faderDb.store ((float) plan.faderDb);
    faderTargetDb.store ((float) plan.faderTarget);
    gainClipped.store (plan.alreadyClipped);
    owner.dynamicsClass.store (plan.crestLabel == "squashed" ? 0 : plan.crestLabel == "dynamic" ? 2 : 1);

    // 2, 3. Width as the knob says; publish as a loop.
    widthPercent.store (plain ("macWidth"));
    const double level = features.rmsDbfs + plan.fileGainDb + plan.faderDb;
    QuentaHub::instance().publishToHub (*owner.hubInstance, "loop", owner.rulebook, level);
    hubPanTarget.store (owner.hubInstance->panTarget.load());

    // 4. A gentle rumble filter and nothing else.
    EqBand rumble;
    rumble.kind = "hpf";
    rumble.freqHz = 24.0;
    rumble.slopeDbOct = 12.0;
    applyEqBands (stages.eq, { rumble });
    eqBandCount.store (1);

    // 5. Light glue on the main compressor; the second one off.
    CompressorDecision glue;
    glue.active = true;
    glue.ratio = 2.0;
    glue.attackMs = 30.0;
    glue.releaseMs = 250.0;
    glue.thresholdDb = features.rmsDbfs + plan.fileGainDb;
    glue.targetGrDb = 1.5;
    glue.mixPct = 100.0;
    applyCompressorDecision (stages.mainCompressor, glue);

    CompressorDecision off;
    off.active = false;
    applyCompressorDecision (stages.secondCompressor, off);

    // 6. No saturation.
    stages.saturation.settings.update ([] (SaturationStage::Settings& s) {
        s.enabled = s.tape = s.tube = s.console = false;
        if (std::abs (s.drive) > 0.02f)
            s.drive = 0.0f;
    });

    // 7. De-esser and transient shaper at rest.
    stages.deEsser.settings.publish (DeEsser::Settings { false, 7000.0f, -22.0f, 4.0f, 6.0f });
    stages.transientShaper.settings.publish (TransientShaper::Settings { false, -20.0f });

    // 8. No sends, no ducking.
    applySendsDecision (stages.sends, SendsDecision());
    chain.isKickSource.store (false);
    chain.duckUnderKick.store (false);

    // 9. Everything else neutral.
    stages.vocalRider.settings.publish (VocalRider::Settings { false, 0.0f, 1.0f });
    panSweepSwitch = false;
    stages.panSweep.active.store (false);
    stages.panSweep.depth.store (0.0f);
    stages.stereo.update ([] (StereoStage::Settings& s) {
        s.monoLows = s.sideShelf = false;
        s.monoLowsHz = 40.0f;
        s.sideShelfHz = 2000.0f;
        s.sideShelfDb = 0.0f;
    });
}
