// What one rule-engine tick reads, gathered from the processor, its render
// side, the listening engines and the session hub as the tick starts.
#include "processor/QuentaAudioProcessor.h"

#include "rules/SessionFile.h"

// Builds one snapshot holding every parameter that is a RangedAudioParameter and is known to the
// tree, keyed by its id. Other parameters are skipped.
ParameterSnapshot QuentaAudioProcessor::parameterSnapshot() const
{
    ParameterSnapshot snapshot;
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (auto* raw = parameters.getRawParameterValue (ranged->paramID))
            {
                // On LV2 the tree's raw value holds an engine move only once a
                // block has told it; the parameter holds it at once.
                const float plain = hostHearsAfterBlock() ? ranged->convertFrom0to1 (ranged->getValue()) : raw->load();
                // Stores a pointer to the parameter's own range, not a copy, so the entry stays
                // valid only while the parameter does.
                snapshot.set (ranged->paramID.toStdString(), { plain, ranged->getValue(), &ranged->getNormalisableRange() });
            }
    return snapshot;
}

TickInputs QuentaAudioProcessor::collectTickInputs()
{
    TickInputs in;
    // One snapshot is taken here and serves the whole tick.
    in.parameters = parameterSnapshot();

    for (size_t flag = 0; flag < engineSide.userOverrides.size(); ++flag)
        in.overrides[flag] = engineSide.userOverrides[flag].load();

    in.rulebook = engineSide.rulebook;
    in.rulebookStatus = engineSide.rulebookStatus.toStdString();
    in.currentStyle = engineSide.currentStyle.get().toStdString();
    in.rulebookLoaded = engineSide.rulebookLoaded.load();

    in.trackName = trackName.get().toStdString();
    in.userRole = engineSide.userRole;
    in.sampleRate = renderSide.preparedSampleRate.load();
    in.offline = isNonRealtime();

    in.inputRmsDb = renderSide.inputAnalysis.inputRmsDb.load();
    in.inputPeakDb = renderSide.inputAnalysis.inputPeakDb.load();
    in.inputPeakHold = renderSide.inputAnalysis.inputPeakHold.load();
    in.levelPrimed = renderSide.inputAnalysis.levelPrimed.load();
    in.inputBrightnessDb = renderSide.inputAnalysis.inputBrightnessDb.load();
    in.outputBrightnessDb = renderSide.outputMeters.outputBrightnessDb.load();
    in.stereoCorrelation = renderSide.channelStrip.stereoCorrelation.load();

    in.onsetCount = renderSide.inputAnalysis.onsetsWritten();
    // The buffers are sized to the history length before the copy, because the copy writes through
    // raw pointers into them.
    in.onsetFlux.resize ((size_t) InputAnalysis::onsetHistory);
    in.onsetLevels.resize ((size_t) InputAnalysis::onsetHistory);
    renderSide.inputAnalysis.copyOnsetHistory (in.onsetFlux.data(), in.onsetLevels.data());
    in.onsetFrameSeconds = renderSide.inputAnalysis.onsetFrameSeconds();
    in.hostBpm = renderSide.hostBpm.load();

    // The map is taken into a local once, so all the figures below come from the same map.
    const auto map = renderSide.mapInForce();
    in.map.settled = map.settled;
    in.map.coveredSeconds = map.figures.coveredSeconds;
    in.map.loudDb = map.figures.loudDb;
    in.map.floorDb = map.figures.floorDb;
    in.map.activePercent = map.figures.activePercent;
    in.map.dynamicRangeDb = map.figures.dynamicRangeDb;

    in.monoSamplesWritten = renderSide.inputAnalysis.monoSamplesWritten();
    // Sized before the copy for the same reason as the onset buffers above.
    in.monoSnapshot.resize ((size_t) InputAnalysis::monoRingSize);
    renderSide.inputAnalysis.copyMonoSnapshot (in.monoSnapshot.data());

    in.panSweep.active = renderSide.stages.panSweep.active.load();
    in.panSweep.depth = renderSide.stages.panSweep.depth.load();
    in.panSweep.phase = renderSide.stages.panSweep.phase.load();

    in.classifier = engineSide.clapEngine->result();

    auto& hub = QuentaHub::instance();
    // One copy of the session is taken, so the generation, the lead-vocal answer and the level all
    // come from it.
    const auto session = hub.session();
    in.hubGeneration = session.generation;
    in.sessionHasLeadVocal = session.hasLeadVocal();
    in.sessionLevelDb = session.levelDb;
    // Without a hub instance, the offset and the own id keep their defaults from TickInputs.
    if (hubInstance != nullptr)
    {
        in.hubLevelOffsetDb = hubInstance->levelOffsetDb.load();
        in.broadcast.ownId = hubInstance->id;
    }

    auto broadcast = hub.broadcast();
    in.broadcast.active = broadcast.active;
    in.broadcast.driverId = broadcast.driverId;
    // The style is moved out of the local copy, which is not used afterwards.
    in.broadcast.style = std::move (broadcast.style);
    in.broadcast.macros = broadcast.macros;

    processorRack.collectInputs (in);
    in.referenceCaptureState = referenceCapture.referenceCaptureState->load();
    in.sessionFile = readSessionFileKeys();
    // The shared notice text and count change only when observe reports news, so a refusal that
    // stays the same from tick to tick does not bump the count again.
    const auto tell = [this] (quenta::SettingsNotice& notice, const std::string& refusal, std::int64_t version)
    {
        if (notice.observe (refusal, version))
        {
            engineSide.settingsNotice = notice.text();
            ++engineSide.settingsNoticeCount;
        }
    };
    // The modification time serves as the version, so the same refusal is told again after the
    // file changes.
    tell (engineSide.sessionFileNotice, in.sessionFile.refusal, in.sessionFile.modifiedMs);
    const auto addressProblem = engineSide.brain.addressProblem();
    // The version is always 0 here, so an address problem is told once, then again only after its
    // text changes or after it clears and comes back.
    tell (engineSide.serviceAddressNotice,
          addressProblem.isEmpty() ? std::string() : ("the analysis service address " + addressProblem).toStdString(), 0);
    in.sessionEngineer = engineSide.sessionEngineer.get().toStdString();

    // The settings last published to these stages are read back as inputs for this tick.
    in.saturation = renderSide.stages.saturation.settings.published();
    in.stereo = renderSide.stages.stereo.published();
    in.pitchCorrector = renderSide.stages.pitchCorrector.settings.published();
    return in;
}
