// The processor's saved state: what a save writes beside the parameters, and
// how a restore puts the instance back as it was left, without the render
// thread or a reset under way undoing any of it.
#include "processor/QuentaAudioProcessor.h"

#include "chain/ParameterIds.h"
#include "processor/StateBlobReader.h"
#include "rules/SessionFile.h"

#include <map>
#include <thread>
#include <vector>

namespace
{
// The parameter tree a blob holds, as this instance's state type: one child
// per parameter this instance has, in the blob's order, with its id and the
// value of the last child naming it (the framework reads them all in turn,
// so the last one is what it restored). Whatever else a blob carries
// (children or attributes of no parameter, repeats, the root's attributes,
// which the save writes afresh each time) stays out of the tree, so the next
// save holds no more than the instance knows and never grows past what a
// restore reads.
juce::ValueTree parameterTreeOf (const juce::XmlElement& root, const juce::AudioProcessorValueTreeState& parameters)
{
    static const juce::Identifier idKey ("id"), valueKey ("value");
    std::vector<juce::String> order;
    std::map<juce::String, const juce::XmlElement*> last;
    for (const auto* child : root.getChildIterator())
    {
        const auto id = child->getStringAttribute (idKey);
        if (parameters.getParameter (id) == nullptr)
            continue;
        if (last.count (id) == 0)
            order.push_back (id);
        last[id] = child;
    }

    juce::ValueTree tree (parameters.state.getType());
    for (const auto& id : order)
    {
        // The value as the framework reads it from text, kept as a number.
        juce::ValueTree parameter ("PARAM");
        parameter.setProperty (idKey, id, nullptr);
        if (const auto* child = last[id]; child->hasAttribute (valueKey))
            parameter.setProperty (valueKey, child->getStringAttribute (valueKey).getDoubleValue(), nullptr);
        tree.appendChild (parameter, nullptr);
    }
    return tree;
}
} // namespace

void QuentaAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The parameter tree keeps a value once its listeners hear of it: an LV2
    // instance's engine moves since the last block are told first.
    hostNotices.tell (getParameters());
    auto xml = parameters.copyState().createXml();
    if (xml == nullptr)
        return;

    quenta::writeSavedState (savedStateNow(), *xml);
    copyXmlToBinary (*xml, destData);
}

void QuentaAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    seam (LockPoint::restore);
    const std::lock_guard<std::recursive_mutex> restoring (restoreLock);
    if (instanceGoing)
        return;

    // The blob comes from the host's session file: it is checked before any
    // of it is parsed, and a blob that fails changes nothing.
    const auto blob = quenta::readStateBlob (data, sizeInBytes, parameters);
    if (blob.xml == nullptr)
        return;

    {
        const UserMoveWatch::EngineMove engineMove;
        parameters.replaceState (parameterTreeOf (*blob.xml, parameters));
    }
    restoreSavedState (quenta::readSavedState (*blob.xml));

    // A host may restore after the prepare: a restored mode brings its
    // chain's delay into the report before the next block, and so do the
    // vocal stages' delays the restored track's ticks will switch in.
    if (holdKnownVocalDelays())
        reportLatency();
    else
        reportLatencyIfModeChanged();

    tellLv2HostEveryValue();
}

SavedState QuentaAudioProcessor::savedStateNow()
{
    // On the message thread the fields are read where they live; elsewhere
    // from the copy the message thread last published.
    SavedFields fields;
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        fields = gatherSavedFields();
    }
    else
    {
        const std::lock_guard<std::mutex> lock (savedFieldsLock);
        fields = savedFields;
    }

    SavedState saved;
    saved.style = engineSide.currentStyle.get();

    const bool locked = isOn (ParamId::mixLock);
    for (size_t i = 0; i < saved.overrides.size(); ++i)
        saved.overrides[i] = locked || engineSide.userOverrides[i].load();

    if (const auto inForce = renderSide.mapInForce(); inForce.settled || locked || inForce.figures.coveredSeconds > 4.0f)
    {
        auto map = fields.map;
        map.loudDb = inForce.figures.loudDb;
        map.coveredSeconds = inForce.figures.coveredSeconds;
        map.floorDb = inForce.figures.floorDb;
        map.activePercent = inForce.figures.activePercent;
        map.dynamicRangeDb = inForce.figures.dynamicRangeDb;
        saved.map = map;
    }

    saved.userRole = fields.userRole;
    saved.editorHeight = savedEditorHeight.load();
    saved.rack = fields.rack;
    return saved;
}

QuentaAudioProcessor::SavedFields QuentaAudioProcessor::gatherSavedFields()
{
    const auto& engine = engineSide.ruleEngine.state;
    SavedFields fields;
    fields.map.heldFg = engine.mapHeldFg;
    fields.map.heldFd = engine.mapHeldFd;
    fields.map.heldBal = engine.perMix.mapHeldBal;
    // "unknown" is no instrument: held, it would keep an Auto track unprocessed.
    const auto label = readouts().detectedInstrumentLabel.toStdString();
    fields.map.instrument = label == "unknown" ? std::string() : label;
    fields.map.keyMask = engine.mapKeyMask;
    fields.map.key = engine.mapKey;
    fields.map.bright = engine.perMix.mapBright;
    fields.map.brightPeak = engine.perMix.mapBrightPeak;
    fields.userRole = engineSide.userRole;
    for (size_t slot = 0; slot < fields.rack.size(); ++slot)
    {
        const auto& choice = rack().choice ((RackSlot) slot);
        fields.rack[slot] = { choice.mode, choice.identifier, choice.format };
    }
    return fields;
}

void QuentaAudioProcessor::publishSavedFields()
{
    auto fields = gatherSavedFields();
    const std::lock_guard<std::mutex> lock (savedFieldsLock);
    savedFields = std::move (fields);
}

std::string QuentaAudioProcessor::heldInstrument()
{
    // As the next save would hold it: restored with a map, or settled on by
    // the ticks; readable from any thread.
    const std::lock_guard<std::mutex> lock (savedFieldsLock);
    return savedFields.map.instrument;
}

void QuentaAudioProcessor::setUserRole (const std::string& role)
{
    engineSide.userRole = role;
    publishSavedFields();
}

void QuentaAudioProcessor::setRackSlotChoice (int slot, int mode, const juce::String& identifier, const juce::String& format)
{
    rack().setChoice (slot, mode, identifier, format);
    publishSavedFields();
}

void QuentaAudioProcessor::cancelAnalysisReset()
{
    // A reset asked for before the restore (the constructor's rulebook load
    // asks for one) must not reach the render thread and wipe what is
    // restored; one it has already begun is waited out, a few microseconds.
    engineSide.resetAnalysisRequest.store (false);
    while (renderSide.takingAnalysisReset.load())
        std::this_thread::yield();
    renderSide.analysisResetTaken.store (false);
    engineSide.ruleEngine.state.resetPending = false;
}

void QuentaAudioProcessor::restoreSavedState (const SavedState& saved)
{
    loadRulebook (saved.style.value_or (engineSide.currentStyle.get()), true);
    cancelAnalysisReset();
    engineSide.stylePickedHere = true;
    engineSide.sessionEngineer = readSessionEngineer();

    auto& engine = engineSide.ruleEngine.state;
    auto overrides = saved.overrides;

    // The host set the parameters: the engine's record of where the watched
    // knobs were would take them for the user's moves.
    engine.lastTrimPan = engine.lastTrimVerb = engine.lastOutTrim = MixState::noneRecorded;

    if (saved.map.has_value())
    {
        const auto& map = *saved.map;
        engine.mapHeldFg = map.heldFg;
        engine.mapHeldFd = map.heldFd;
        engine.perMix.mapHeldBal = map.heldBal;
        renderSide.mapHeldFd.store (map.heldFd);
        renderSide.mapHeldBal.store (map.heldBal);

        engine.perMix.heldInstrumentKey = map.instrument;
        if (! map.instrument.empty())
        {
            engine.detectedInstrument = map.instrument;
            readouts().detectedInstrumentLabel = juce::String::fromUTF8 (map.instrument.c_str());
            engine.clapRetired = true;
            if (std::exchange (engine.clapStarted, false))
            {
                engineSide.feedClap.store (false);
                engineSide.clapEngine->stop();
            }
        }

        // At their limit, the engine makes no further automatic moves of
        // pan, sends and volume until the mix starts over; nor of the lock,
        // which the mix this map belongs to had already had its say on (the
        // user may have taken it off).
        engine.autoLockDone = true;
        engine.perMix.autoPanTicks = 8;
        engine.perMix.reverbKnobTicks = 8;
        engine.perMix.delayKnobTicks = 8;
        engine.perMix.autoVolumeTicks = 8;

        engine.mapKeyMask = map.keyMask;
        engine.mapKey = map.key;
        engine.perMix.mapBright = map.bright;
        engine.perMix.mapBrightPeak = map.brightPeak;

        if (hubInstance != nullptr)
        {
            hubInstance->settled.store (true);
            hubInstance->publishedLevelDb.store (map.loudDb);
        }

        renderSide.restoredMapHandover.post ({ map.loudDb, map.coveredSeconds, map.floorDb, map.activePercent, map.dynamicRangeDb });
    }

    const bool locked = isOn (ParamId::mixLock);
    if (locked)
    {
        engine.autoLockDone = true;
        overrides.fill (true);
    }
    // The lock as restored is the one the engine last saw, so its next tick
    // does not take a change of lock for the user's and reset the overrides.
    engine.lastMixLock = locked;
    for (size_t i = 0; i < overrides.size(); ++i)
        engineSide.userOverrides[i].store (overrides[i]);

    for (size_t slot = 0; slot < saved.rack.size(); ++slot)
        rack().setChoice ((int) slot, saved.rack[slot].mode, saved.rack[slot].identifier, saved.rack[slot].format);

    engineSide.userRole = saved.userRole;
    if (saved.editorHeight.has_value())
        savedEditorHeight.store (*saved.editorHeight);

    publishSavedFields();
}
