// What one rule-engine tick reads, gathered from the processor, its render
// side, the listening engines and the session hub as the tick starts.
#include "processor/QuentaAudioProcessor.h"

TickInputs QuentaAudioProcessor::collectTickInputs()
{
    TickInputs in;

    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (auto* raw = parameters.getRawParameterValue (ranged->paramID))
                in.parameters.set (ranged->paramID.toStdString(),
                                   { raw->load(), ranged->getValue(), &ranged->getNormalisableRange() });

    for (size_t flag = 0; flag < userOverrides.size(); ++flag)
        in.overrides[flag] = userOverrides[flag].load();

    in.rulebook = rulebook;
    in.rulebookStatus = rulebookStatus.toStdString();
    in.trackName = trackName.get().toStdString();
    in.userRole = userRole;
    in.sampleRate = preparedSampleRate.load();
    in.offline = isNonRealtime();

    in.inputRmsDb = inputAnalysis.inputRmsDb.load();
    in.inputPeakDb = inputAnalysis.inputPeakDb.load();
    in.inputPeakHold = inputAnalysis.inputPeakHold.load();

    in.map.settled = songMap.mapSettled.load();
    in.map.coveredSeconds = songMap.mapCoveredSeconds.load();
    in.map.loudDb = songMap.mapLoudDb.load();
    in.map.floorDb = songMap.mapFloorDb.load();
    in.map.activePercent = songMap.mapActivePercent.load();
    in.map.dynamicRangeDb = songMap.mapDynamicRangeDb.load();

    in.monoSamplesWritten = inputAnalysis.monoSamplesWritten();
    in.monoSnapshot.resize ((size_t) InputAnalysis::monoRingSize);
    inputAnalysis.copyMonoSnapshot (in.monoSnapshot.data());

    in.heldFaderDb = mapHeldFd.load();
    in.heldBalanceDb = mapHeldBal.load();

    in.panSweep.active = stages.panSweep.active.load();
    in.panSweep.depth = stages.panSweep.depth.load();
    in.panSweep.phase = stages.panSweep.phase.load();

    in.classifier = clapEngine->result();

    auto& hub = QuentaHub::instance();
    in.hubGeneration = hub.generation.load();
    {
        const std::lock_guard<std::mutex> lock (hub.mutex);
        for (const auto& entry : hub.instances)
            if (entry.second->instrumentKey == "vocals" || entry.second->instrumentKey == "lead vocals")
                in.sessionHasLeadVocal = true;
    }

    in.saturation = stages.saturation.settings.published();
    in.stereo = stages.stereo.published();
    return in;
}
