// The one applier of a rule-engine tick: everything the tick decided goes
// into the stages (through the decision appliers), the chain, the flags the
// render thread and the window share, the listening engines and the host
// parameters. Also the tick's way into the session hub.
#include "processor/QuentaAudioProcessor.h"

#include "rules/CompressorDecisionApplier.h"
#include "rules/EqBandApplier.h"
#include "rules/SendsDecisionApplier.h"
#include "rules/TickTargets.h"
#include "rules/UserDataFolder.h"

void QuentaAudioProcessor::apply (const TickTargets& targets) noexcept
{
    try
    {
        // Moves go through the setters a knob drag uses, so the host records them.
        for (const auto& move : targets.moves)
            if (auto* parameter = parameters.getParameter (move.id))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (move.plain));

        for (size_t flag = 0; flag < userOverrides.size(); ++flag)
            if (targets.overridesWritten.test (flag))
                userOverrides[flag].store (targets.overrides[flag]);

        if (targets.requestAnalysisReset)
            resetAnalysisRequest.store (true);
        if (targets.resetServiceAttempts)
            brain.attemptsLeft = 6;
        if (targets.heldBalanceDb)
            mapHeldBal.store (*targets.heldBalanceDb);

        applyToStages (targets);
        applyToListeningEngines (targets);

        if (targets.instrumentUnknown)
            instrumentUnknown.store (*targets.instrumentUnknown);
        if (targets.dynamicsClass)
            dynamicsClass.store (*targets.dynamicsClass);
        if (targets.detectedInstrumentLabel)
            detectedInstrumentLabel = juce::String::fromUTF8 (targets.detectedInstrumentLabel->c_str());

        if (targets.clearRole)
        {
            roleKey.clear();
            roleTitle.clear();
            roleSubtitle.clear();
            roleSummary.clear();
            roleDetails.clear();
            roleConfidence = 0;
        }
        if (targets.role)
        {
            roleKey = targets.role->key;
            roleTitle = targets.role->description.title;
            roleSubtitle = targets.role->description.subtitle;
            roleSummary = targets.role->description.summary;
            roleDetails = targets.role->description.details;
            roleConfidence = targets.role->confidence;
        }

        if (hubInstance != nullptr)
        {
            if (targets.publishedLevelDb)
                hubInstance->publishedLevelDb.store (*targets.publishedLevelDb);
            if (targets.publishedSettled)
                hubInstance->settled.store (*targets.publishedSettled);
        }
    }
    catch (...)
    {
        // An allocation that fails leaves the rest of this tick's targets unapplied;
        // the next tick decides them again.
    }
}

void QuentaAudioProcessor::applyToStages (const TickTargets& targets)
{
    auto& strip = channelStrip;

    if (targets.limiterCeiling)
        stages.limiter.ceiling.store (*targets.limiterCeiling);
    if (targets.resonanceStrength)
        stages.suppressor.amount.store (*targets.resonanceStrength);
    if (targets.isKickSource)
        strip.isKickSource.store (*targets.isKickSource);
    if (targets.duckUnderKick)
        strip.duckUnderKick.store (*targets.duckUnderKick);
    if (targets.fileGainDb)
        strip.fileGainDb.store (*targets.fileGainDb);
    if (targets.faderDb)
        strip.faderDb.store (*targets.faderDb);

    if (targets.eqBands)
        applyEqBands (stages.eq, *targets.eqBands);
    if (targets.mainCompressor)
        applyCompressorDecision (stages.mainCompressor, *targets.mainCompressor);
    if (targets.secondCompressor)
        applyCompressorDecision (stages.secondCompressor, *targets.secondCompressor);
    if (targets.saturation)
        stages.saturation.settings.publish (*targets.saturation);
    if (targets.deEsser)
        stages.deEsser.settings.publish (*targets.deEsser);
    if (targets.transientShaper)
        stages.transientShaper.settings.publish (*targets.transientShaper);
    if (targets.sends)
        applySendsDecision (stages.sends, *targets.sends);
    if (targets.vocalRider)
        stages.vocalRider.settings.publish (*targets.vocalRider);
    if (targets.stereo)
        stages.stereo.publish (*targets.stereo);
    if (targets.panSweep)
    {
        stages.panSweep.active.store (targets.panSweep->active);
        stages.panSweep.depth.store (targets.panSweep->depth);
    }
}

void QuentaAudioProcessor::applyToListeningEngines (const TickTargets& targets)
{
    const auto models = userDataFolder().getChildFile ("models");
    const auto sampleRate = preparedSampleRate.load();

    if (targets.classifier == TickTargets::Classifier::start)
        clapEngine->start (models, sampleRate);
    else if (targets.classifier == TickTargets::Classifier::stop)
        clapEngine->stop();
    if (targets.feedClassifier)
        feedClap.store (*targets.feedClassifier);

    if (targets.startTranscriber)
        whisperEngine->start (models.getChildFile ("ggml-tiny.en.bin"), sampleRate);
    if (targets.feedTranscriber)
        feedWhisper.store (*targets.feedTranscriber);
}

HubPlacement QuentaAudioProcessor::publishToHub (const HubPublication& publication)
{
    HubPlacement placement;
    if (hubInstance == nullptr)
        return placement;

    auto& record = *hubInstance;
    if (publication.trackName)
        record.trackName = *publication.trackName;
    if (publication.styleName)
        record.styleName = *publication.styleName;
    if (publication.suggestedRole)
        record.suggestedRole = *publication.suggestedRole;

    auto& hub = QuentaHub::instance();
    hub.publishToHub (record, publication.instrumentKey, publication.rulebook, publication.levelDb);
    {
        const std::lock_guard<std::mutex> lock (hub.mutex);
        placement.role = record.role;
    }
    placement.panTarget = record.panTarget.load();
    return placement;
}
