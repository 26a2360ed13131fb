// The one applier of a rule-engine tick: everything the tick decided goes
// into the stages (through the decision appliers), the chain, the flags the
// render thread and the window share, the listening engines and the host
// parameters. Also the tick's way into the session hub, and, until the first
// tick, the vocal stages' delays known before it.
#include "processor/QuentaAudioProcessor.h"

#include "rules/CompressorDecisionApplier.h"
#include "rules/EqBandApplier.h"
#include "rules/SendsDecisionApplier.h"
#include "rules/TickSteps.h"
#include "rules/TickTargets.h"
#include "rules/UserDataFolder.h"
#include "rules/VocalStageSwitches.h"

#include <tuple>

void QuentaAudioProcessor::apply (const TickTargets& targets) noexcept
{
    try
    {
        // Moves go through the setters a knob drag uses, so the host records
        // them; they are the engine's own and claim no knob for the user.
        {
            const UserMoveWatch::EngineMove engineMove;
            for (const auto& move : targets.moves)
                if (auto* parameter = parameters.getParameter (move.id))
                    moveAsEngine (*parameter, parameter->convertTo0to1 (move.plain));
        }

        for (size_t flag = 0; flag < engineSide.userOverrides.size(); ++flag)
            if (targets.overridesWritten.test (flag))
                engineSide.userOverrides[flag].store (targets.overrides[flag]);

        if (targets.requestAnalysisReset)
        {
            // A map restored before the reset goes with the rest of the
            // analysis. Left waiting, it could reach a render thread that
            // missed it at the top of the block in which it takes the reset,
            // and arrive in the next block over the reset.
            renderSide.restoredMapHandover.discard();
            engineSide.resetAnalysisRequest.store (true);
        }
        if (targets.resetServiceAttempts)
            engineSide.brain.attemptsLeft = BrainClient::attemptsPerKey;
        if (targets.startReferenceAnalysis)
            analyseCapturedReference();
        if (targets.heldFaderDb)
            renderSide.mapHeldFd.store (*targets.heldFaderDb);
        if (targets.heldBalanceDb)
            renderSide.mapHeldBal.store (*targets.heldBalanceDb);

        applyToSession (targets);

        if (targets.sessionLive)
            renderSide.sessionLive.store (*targets.sessionLive);
        if (targets.sessionEngineer)
        {
            engineSide.sessionEngineer = juce::String::fromUTF8 (targets.sessionEngineer->c_str());
            engineSide.stylePickedHere = false;
        }

        applyToStages (targets);
        applyToListeningEngines (targets);
        applyToRack (targets);

        auto& shown = shownReadouts;
        if (targets.instrumentUnknown)
            shown.instrumentUnknown.store (*targets.instrumentUnknown);
        if (targets.dynamicsClass)
            shown.dynamicsClass.store (*targets.dynamicsClass);
        if (targets.detectedInstrumentLabel)
            shown.detectedInstrumentLabel = juce::String::fromUTF8 (targets.detectedInstrumentLabel->c_str());

        if (targets.clearRole)
            shown.role = {};
        if (targets.role)
        {
            const auto& description = targets.role->description;
            shown.role = { targets.role->key, description.title, description.subtitle,
                           description.summary, description.details, targets.role->confidence };
        }

        if (hubInstance != nullptr)
        {
            if (targets.publishedLevelDb)
                hubInstance->publishedLevelDb.store (*targets.publishedLevelDb);
            if (targets.publishedSettled)
                hubInstance->settled.store (*targets.publishedSettled);
        }

        publishSavedFields();
    }
    catch (...)
    {
        // An allocation that fails leaves the rest of this tick's targets unapplied;
        // the next tick decides them again.
    }
}

void QuentaAudioProcessor::applyToStages (const TickTargets& targets)
{
    auto& strip = renderSide.channelStrip;

    if (targets.limiterCeiling)
        renderSide.stages.limiter.ceiling.store (*targets.limiterCeiling);
    if (targets.resonanceStrength)
        renderSide.stages.suppressor.amount.store (*targets.resonanceStrength);
    if (targets.isKickSource)
        strip.isKickSource.store (*targets.isKickSource);
    if (targets.duckUnderKick)
        strip.duckUnderKick.store (*targets.duckUnderKick);
    if (targets.songEnergy)
        strip.songEnergy.store (*targets.songEnergy);
    if (targets.fileGainDb)
        strip.fileGainDb.store (*targets.fileGainDb);
    if (targets.faderDb)
        strip.faderDb.store (*targets.faderDb);

    if (targets.eqBands)
    {
        const std::lock_guard<std::mutex> lock (lastEqBandsLock);
        lastEqBands = *targets.eqBands;
        applyEqBands (renderSide.stages.eq, lastEqBands);
    }
    if (targets.mainCompressor)
        applyCompressorDecision (renderSide.stages.mainCompressor, *targets.mainCompressor);
    if (targets.secondCompressor)
        applyCompressorDecision (renderSide.stages.secondCompressor, *targets.secondCompressor);
    if (targets.saturation)
        renderSide.stages.saturation.settings.publish (*targets.saturation);
    if (targets.deEsser)
        renderSide.stages.deEsser.settings.publish (*targets.deEsser);
    if (targets.transientShaper)
        renderSide.stages.transientShaper.settings.publish (*targets.transientShaper);
    if (targets.sends)
        applySendsDecision (renderSide.stages.sends, *targets.sends);
    if (targets.vocalRider)
        renderSide.stages.vocalRider.settings.publish (*targets.vocalRider);
    if (targets.stereo)
        renderSide.stages.stereo.publish (*targets.stereo);
    if (targets.panSweep)
    {
        renderSide.stages.panSweep.active.store (targets.panSweep->active);
        renderSide.stages.panSweep.depth.store (targets.panSweep->depth);
    }
    if (targets.kickDucker)
        renderSide.stages.kickDucker.settings.publish (*targets.kickDucker);
    if (targets.rackReverbMix)
        strip.rackReverbMix.store (*targets.rackReverbMix);
    if (targets.rackDelayMix)
        strip.rackDelayMix.store (*targets.rackDelayMix);

    applyToVocalStages (targets);
    applyToMasterBus (targets);
}

void QuentaAudioProcessor::applyToMasterBus (const TickTargets& targets)
{
    if (targets.highBandCompressor)
        renderSide.masterBus.highBand.publish (*targets.highBandCompressor);

    if (targets.loudnessNormaliser)
        renderSide.masterBus.normaliser.settings.publish (*targets.loudnessNormaliser);

    // A change of mode changes which chain's delay the host compensates; the
    // normaliser's switch does not (its look-ahead stays in a master's path).
    reportLatencyIfModeChanged();
}

void QuentaAudioProcessor::applyToVocalStages (const TickTargets& targets)
{
    // Marked first: a host that prepares again from within the report below
    // must find the tick's switches in force, not the ones known before it.
    if (targets.cleanVocal || targets.pitchActive || targets.pitchLatencyIncluded)
        vocalStagesTicked.store (true);

    if (targets.vocalCleanup)
        renderSide.stages.vocalCleanup.settings.publish (*targets.vocalCleanup);
    if (targets.pitchCorrector)
        renderSide.stages.pitchCorrector.settings.publish (*targets.pitchCorrector);

    // Each switch carries its stage's delay in or out of the report; the host
    // hears of it only when one of them changes.
    bool latencyChanged = false;
    if (targets.cleanVocal)
    {
        auto& cleanup = renderSide.stages.vocalCleanup;
        latencyChanged |= cleanup.enabled.exchange (*targets.cleanVocal) != *targets.cleanVocal;
        latencyChanged |= cleanup.denoiserLatencyIncluded.exchange (*targets.cleanVocal) != *targets.cleanVocal;
    }
    if (targets.pitchActive)
        renderSide.channelStrip.setPitchActive (*targets.pitchActive);
    if (targets.pitchLatencyIncluded)
        latencyChanged |= renderSide.pitchLatencyIncluded.exchange (*targets.pitchLatencyIncluded) != *targets.pitchLatencyIncluded;
    if (latencyChanged)
        reportLatency();
}

bool QuentaAudioProcessor::holdKnownVocalDelays()
{
    // A tick or a restore under way decides the switches itself, and either
    // may be on another thread than a host's prepare.
    const std::unique_lock<std::recursive_mutex> notTicking (restoreLock, std::try_to_lock);
    if (! notTicking.owns_lock())
        return false;

    // The rule the ticks apply, to what is known before they listen: the
    // parameters, the instrument the track holds or is named as, and the
    // pitch slot as it is now. The delays go into the path here; the stages
    // start to work when the ticks switch them on, so nothing is cleaned or
    // corrected with settings no tick has decided.
    const auto values = parameterSnapshot();
    const auto known = instrumentKnownBeforeListening (values, heldInstrument(), trackName.get().toStdString());
    const auto delays = vocalDelaysBeforeListening (known, values, processorRack.slot (RackSlot::pitch).ready.load());

    auto& cleanup = renderSide.stages.vocalCleanup;
    auto& strip = renderSide.channelStrip;
    const auto& corrector = renderSide.stages.pitchCorrector;
    const auto now = [&] {
        return std::make_tuple (cleanup.delaysTrack(), renderSide.pitchLatencyIncluded.load(), corrector.getShifterLatency());
    };
    const auto before = now();

    cleanup.denoiserLatencyIncluded.store (delays.denoiser);
    if (! delays.denoiser)
        cleanup.enabled.store (false);

    if (delays.shifter)
        strip.keepPitchDelay();
    else
        strip.setPitchActive (false);
    renderSide.pitchLatencyIncluded.store (delays.shifter);

    return now() != before;
}

void QuentaAudioProcessor::applyToListeningEngines (const TickTargets& targets)
{
    const auto models = userDataFolder().getChildFile ("models");
    const auto sampleRate = renderSide.preparedSampleRate.load();

    if (targets.classifier == TickTargets::Classifier::start)
        engineSide.clapEngine->start (models, sampleRate);
    else if (targets.classifier == TickTargets::Classifier::stop)
        engineSide.clapEngine->stop();
    if (targets.feedClassifier)
        engineSide.feedClap.store (*targets.feedClassifier);

    if (targets.startTranscriber)
        engineSide.whisperEngine->start (models.getChildFile ("ggml-tiny.en.bin"), sampleRate);
    if (targets.feedTranscriber)
        engineSide.feedWhisper.store (*targets.feedTranscriber);
}

void QuentaAudioProcessor::applyToSession (const TickTargets& targets)
{
    auto& hub = QuentaHub::instance();
    if (hubInstance != nullptr)
    {
        if (targets.broadcast)
            hub.broadcastFrom (hubInstance->id, targets.broadcast->macros, targets.broadcast->style);
        if (targets.endBroadcast)
            hub.endBroadcast (hubInstance->id);
    }

    if (targets.spatialEnabled)
        hub.setSpatialEnabled (*targets.spatialEnabled);
}

void QuentaAudioProcessor::analyseCapturedReference()
{
    // Once per request: the state goes back to idle as the recording is taken,
    // so the user may start the next capture while this one is analysed.
    int requested = ReferenceCapture::analysisRequested;
    if (! referenceCapture.referenceCaptureState->compare_exchange_strong (requested, ReferenceCapture::idle))
        return;

    referenceJob = startReferenceJob (referenceResult, referenceCapture.take(), renderSide.preparedSampleRate.load());
}

std::optional<ReferenceResult::Finished> QuentaAudioProcessor::takeFinishedReference()
{
    auto finished = referenceResult->takeFinished();
    if (finished.has_value())
        referenceCapture.clear();
    return finished;
}

std::shared_ptr<const BrainClient::Blob> QuentaAudioProcessor::requestBrainDecision (const std::string& style,
                                                                                    const std::string& track,
                                                                                    const TrackFeatures& features)
{
    return engineSide.brain.requestBrainDecision (style, track, features);
}

HubPlacement QuentaAudioProcessor::publishToHub (const HubPublication& publication)
{
    if (hubInstance == nullptr)
        return {};
    return QuentaHub::instance().publish (*hubInstance, publication);
}

void QuentaAudioProcessor::applyToRack (const TickTargets& targets)
{
    processorRack.apply (targets);

    // A hosted plug-in's delay may have changed, and the stage switches
    // decide whether a hosted EQ or compressor is in the chain.
    if (rackInsertLatency() != renderSide.reportedRackLatency.load())
        reportLatency();
}
