#include "processor/QuentaAudioProcessor.h"

#include "chain/ParameterIds.h"
#include "editor/QuentaAudioProcessorEditor.h"
#include "processor/InstallId.h"
#include "processor/ParameterLayout.h"
#include "processor/Version.h"
#include "rules/SessionFile.h"
#include "rules/UserDataFolder.h"

namespace
{
bool namesMasterBus (const juce::String& trackName)
{
    const auto name = trackName.toLowerCase();
    return name.contains ("stereo out")
        || name.contains ("master")
        || name == "output"
        || name.contains ("mix bus")
        || name.contains ("2-bus")
        || name.contains ("2 bus");
}
} // namespace

QuentaAudioProcessor::QuentaAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "Quenta", quenta::createParameterLayout())
{
    updateInfo = std::make_shared<UpdateInfo>();

    const auto engineer = readSessionEngineer();
    if (engineer.isNotEmpty())
    {
        engineSide.currentStyle = engineer;
        engineSide.sessionEngineer = engineer;
    }

    loadRulebook (engineSide.currentStyle);

    auto& hub = QuentaHub::instance();
    hubInstance = hub.registerInstance (&parameters);
    engineSide.ruleEngine.state.seenHubGeneration = hub.session().generation;
    outTrimRaw = parameters.getRawParameterValue (ParamId::outTrim);

    quenta::startUpdateCheckOnce (updateInfo);

    engineSide.brain.installId = quenta::loadOrCreateInstallId (userDataFolder());
    engineSide.brain.configure();

    publishSavedFields();
    startTimer (500);
}

QuentaAudioProcessor::~QuentaAudioProcessor()
{
    // An LV2 host destroys the instance on a thread of its own while the
    // framework's message thread may be inside a tick, a restore or a latency
    // report: none is dispatched after these, the one under way (each holds
    // the restore lock throughout) is waited out before anything goes, and
    // one dispatched already but not yet at the lock finds the instance
    // going once it gets there.
    stopTimer();
    modeLatencyWatch.stop();
    seam (LockPoint::teardownLocking);
    {
        const std::lock_guard<std::recursive_mutex> noTickUnderWay (restoreLock);
        instanceGoing = true;
    }
    seam (LockPoint::teardownReleased);
    referenceJob.cancel();

    // Each engine stops its thread within its own limit and frees its model.
    engineSide.whisperEngine.reset();
    engineSide.clapEngine.reset();

    renderSide.kickLevel.withdraw();

    if (hubInstance != nullptr)
        QuentaHub::instance().removeInstance (hubInstance);

    processorRack.stopListening();
}

void QuentaAudioProcessor::rackInstanceInstalled (RackEngine&)
{
    reportLatency();
}

const juce::String QuentaAudioProcessor::getName() const
{
    return quenta::kPluginName;
}

void QuentaAudioProcessor::releaseResources()
{
}

juce::AudioProcessorEditor* QuentaAudioProcessor::createEditor()
{
    return new QuentaAudioProcessorEditor (*this);
}

void QuentaAudioProcessor::tellLv2HostEveryValue()
{
    // The framework's LV2 client tells its host a value only when it changes,
    // and drops the host's request for them (patch:Get), so an LV2 host shows
    // a fresh or reopened instance's controls at its own guess (Ardour: 0).
    // The client sends every value it is told of with the next block. Told
    // at once: the client prepares and restores on the host's thread, never
    // beside the instance's teardown.
    if (wrapperType != wrapperType_LV2)
        return;

    const UserMoveWatch::EngineMove telling;
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

void QuentaAudioProcessor::moveAsEngine (juce::AudioProcessorParameter& parameter, float normalised)
{
    if (! hostHearsAfterBlock())
    {
        parameter.setValueNotifyingHost (normalised);
        return;
    }

    parameter.setValue (normalised);
    userMoveWatch.engineMoved (parameter.getParameterIndex(), parameter.getValue());
    hostNotices.mark (parameter.getParameterIndex());
}

void QuentaAudioProcessor::tellHostOfEngineMoves()
{
    hostNotices.tell (getParameters());
    if (hostNotices.takeLatency())
        setLatencySamples (renderSide.reportedLatency.load());
}

void QuentaAudioProcessor::updateTrackProperties (const TrackProperties& properties)
{
    trackName = properties.name;
    if (! masterNameApplied)
        switchToMasterBusIfNamed (properties.name);

    // A name may tell a voice before the first tick hears the track.
    if (! vocalStagesTicked.load() && holdKnownVocalDelays())
        reportLatency();
}

void QuentaAudioProcessor::switchToMasterBusIfNamed (const juce::String& name)
{
    if (! namesMasterBus (name))
        return;

    if (auto* mode = parameters.getParameter (ParamId::mode))
        moveAsEngine (*mode, 1.0f);
    masterNameApplied = true;

    // A host may name the track after the prepare: the master's delay is
    // reported before the first block rather than at the first tick.
    reportLatencyIfModeChanged();
}

bool QuentaAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.outputBuses.isEmpty() || layouts.inputBuses.isEmpty())
        return false;

    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    const auto input = layouts.getMainInputChannelSet();
    return input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
}

ChainParameters::RawValueById QuentaAudioProcessor::rawParameterValues (juce::AudioProcessorValueTreeState& tree)
{
    return [&tree] (const char* id) -> std::atomic<float>& {
        auto* raw = tree.getRawParameterValue (id);
        jassert (raw != nullptr);
        return *raw;
    };
}

float QuentaAudioProcessor::rawParameter (const char* id) const
{
    auto* raw = parameters.getRawParameterValue (id);
    jassert (raw != nullptr);
    return raw != nullptr ? raw->load (std::memory_order_relaxed) : 0.0f;
}

void QuentaAudioProcessor::seam (LockPoint point)
{
    if (restoreLockSeam)
        restoreLockSeam (point);
}

void QuentaAudioProcessor::timerCallback()
{
    seam (LockPoint::tick);
    const std::unique_lock<std::recursive_mutex> notRestoring (restoreLock, std::try_to_lock);
    if (! notRestoring.owns_lock() || instanceGoing)
        return;

    auto inputs = collectTickInputs();

    // Only a tick takes the render thread's note that it cleared its side of
    // a reset, so the engine clears its own side exactly once.
    inputs.analysisResetTaken = renderSide.analysisResetTaken.exchange (false);
    engineSide.ruleEngine.tick (std::move (inputs), *this);
}

void QuentaAudioProcessor::resetMixState (bool duringRestore)
{
    engineSide.ruleEngine.resetMixState (duringRestore, collectTickInputs(), *this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuentaAudioProcessor();
}
