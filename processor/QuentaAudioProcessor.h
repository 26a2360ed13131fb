#pragma once

#include "chain/AtomicString.h"
#include "chain/RackEngine.h"
#include "chain/ReferenceCapture.h"
#include "hub/QuentaHub.h"
#include "processor/EngineSide.h"
#include "processor/HostNoticesAfterBlock.h"
#include "processor/ModeLatencyWatch.h"
#include "processor/ProcessorRack.h"
#include "processor/Readouts.h"
#include "processor/RenderSide.h"
#include "processor/SavedState.h"
#include "processor/UpdateCheck.h"
#include "processor/UserMoveWatch.h"
#include "rules/BrainClient.h"
#include "rules/ReferenceResult.h"
#include "rules/RulebookSnapshot.h"
#include "rules/RuleEngine.h"
#include "rules/TickHost.h"
#include "rules/UserDataFolder.h"
#include "rules/UserOverrides.h"
#include "rules/listening/ClapEngine.h"
#include "rules/listening/WhisperEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// One instance of the plug-in on a track or on the master bus: the
// composition root. It owns every per-instance member; the chain is handed
// what it uses at construction and a block context per block, the rule
// engine is handed one tick's inputs and applies its targets through here.
class QuentaAudioProcessor : public juce::AudioProcessor,
                             public juce::Timer,
                             private TickHost,
                             private RackEngine::Listener
{
public:
    QuentaAudioProcessor();
    ~QuentaAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    // The host's bypass (the VST3 bypass switch, the LV2 enabled port): the
    // input passes delayed by the reported latency, and a kick stops
    // publishing its level.
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // Hosts list the one program by name; an empty name shows as a blank entry.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void updateTrackProperties (const TrackProperties& properties) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The rule engine's half-second tick. Public so the offline renderer can
    // drive it in audio time.
    void timerCallback() override;

    // Reports the chain's current delay to the host: the limiter's look-ahead
    // plus whatever delaying stages are switched in.
    void reportLatency();

    // Reports again when `mode` has changed since the last report: the two
    // chains delay by different amounts.
    void reportLatencyIfModeChanged();

    // The delay of the hosted plug-ins that replace built-in stages, as the
    // chain runs them now.
    int rackInsertLatency() const noexcept;

    // Loads a style's rulebook from `~/.quenta/rulebooks/`; on success the mix
    // state is reset. Inside a restore of saved state the reset leaves no
    // analysis request pending and keeps the lock as restored.
    void loadRulebook (const juce::String& styleId, bool duringRestore = false);

    void resetMixState (bool duringRestore = false);

    // What the rule engine's next tick would read, gathered now (message thread).
    TickInputs collectTickInputs();

    // The host parameters as a tick reads them (any thread).
    ParameterSnapshot parameterSnapshot() const;

    // Where this instance publishes the session's kick level and where it reads
    // it: the hub's by default. A host that renders the tracks side by side
    // (the offline renderer) gives each instance a pair of its own and carries
    // the kick's level over block by block itself, so no track's output
    // depends on when another track ran. Set before processing; both must
    // outlive the instance.
    void routeKickLevel (std::atomic<float>& publishTo, const std::atomic<float>& readFrom) noexcept;

    // Bool parameters are on above 0.5; choice parameters hold their index.
    float rawParameter (const char* id) const;
    bool isOn (const char* id) const { return rawParameter (id) > 0.5f; }

    juce::AudioProcessorValueTreeState parameters;

    QuentaHub::InstancePtr hubInstance;
    std::atomic<float>* outTrimRaw = nullptr;
    AtomicString trackName;

    // The rule engine's side: the engine and its mix state, the rulebook in
    // use, the user's overrides and role, the listening engines and the
    // analysis service.
    EngineSide& engine() noexcept { return engineSide; }
    const EngineSide& engine() const noexcept { return engineSide; }

    // Chooses the role (message thread) and makes it part of the next save
    // from another thread at once.
    void setUserRole (const std::string& role);

    // Stores a rack slot's choice (message thread) as `ProcessorRack::setChoice`
    // does, and makes it part of the next save from another thread at once.
    void setRackSlotChoice (int slot, int mode, const juce::String& identifier, const juce::String& format);
    std::atomic<int> savedEditorHeight { 0 };

    std::shared_ptr<UpdateInfo> updateInfo;

    // The reference song: the render thread records it, the tick hands it to
    // an analysis job, and the result waits in a record the jobs share.
    ReferenceCapture referenceCapture;
    const std::shared_ptr<ReferenceResult> referenceResult = std::make_shared<ReferenceResult> (referenceCapture.referenceCaptureState);

    // The window's side of the reference (message thread): the rulebook text
    // of the last finished analysis, and the finished result once, which
    // also forgets the recording and returns the capture to idle.
    juce::String referenceRulebookJson() const { return referenceResult->rulebookJson(); }
    std::optional<ReferenceResult::Finished> takeFinishedReference();

    // Test seams for the restore lock: called on the caller's thread just
    // before a tick, a restore or a posted latency report takes the lock,
    // and by the destructor just before it takes it and just after it has
    // let it go. Set before any of them can run.
    enum class LockPoint { tick, restore, report, teardownLocking, teardownReleased };
    std::function<void (LockPoint)> restoreLockSeam;

    // Whether a change of mode still reaches the latency report: not once
    // the instance is going.
    bool hearsModeChanges() const noexcept { return modeLatencyWatch.isListening(); }

    // What the rule engine last decided about the track, for the window and the renderer.
    Readouts& readouts() noexcept { return shownReadouts; }
    const Readouts& readouts() const noexcept { return shownReadouts; }

    // The plug-in rack: its slots, their choices and what a tick does with them.
    ProcessorRack& rack() noexcept { return processorRack; }

    // The render thread's side: the stages, the analysis, the song map, the
    // chains and the values they share with the rest.
    RenderSide& render() noexcept { return renderSide; }
    const RenderSide& render() const noexcept { return renderSide; }

private:
    // Before the watch of the user's moves, which marks its overrides.
    EngineSide engineSide;
    UserMoveWatch userMoveWatch { parameters, engineSide.userOverrides };
    bool masterNameApplied = false;

    // A tick has decided the vocal stages; until one has, the instance holds
    // the delays its ticks will switch in, as far as it knows them.
    std::atomic<bool> vocalStagesTicked { false };

    Readouts shownReadouts;

    // Before the channel strip, which plays its slots.
    ProcessorRack processorRack { *this };
    RenderSide renderSide { rawParameterValues (parameters), processorRack.slots() };

    // After the render side, whose mode it reports; gone before it.
    void reportModeChange();
    ModeLatencyWatch modeLatencyWatch { parameters,
                                        [this] { return ChainParameters::on (renderSide.chainParameters.mode)
                                                        != renderSide.latencyReportedForMasterBus.load(); },
                                        [this] { reportModeChange(); } };

    // The rule engine's host: the hot reload, the hub publication and the one
    // applier of a tick's targets.
    std::optional<ReloadedRulebook> reloadRulebookIfChanged() override;
    std::optional<ReloadedRulebook> loadFollowedStyle (const std::string& style) override;
    bool takeStyle (const juce::String& styleId);
    HubPlacement publishToHub (const HubPublication& publication) override;
    std::shared_ptr<const BrainClient::Blob> requestBrainDecision (const std::string& style, const std::string& track,
                                                                   const TrackFeatures& features) override;
    void apply (const TickTargets& targets) noexcept override;
    void applyToStages (const TickTargets& targets);
    void applyToVocalStages (const TickTargets& targets);
    bool holdKnownVocalDelays();
    std::string heldInstrument();
    void applyToMasterBus (const TickTargets& targets);
    void applyToListeningEngines (const TickTargets& targets);
    void applyToSession (const TickTargets& targets);
    void applyToRack (const TickTargets& targets);
    void analyseCapturedReference();
    void rackInstanceInstalled (RackEngine&) override;

    // Sets a parameter as the engine's move: told to its listeners at once,
    // or on LV2 with the next block or save (HostNoticesAfterBlock).
    void moveAsEngine (juce::AudioProcessorParameter& parameter, float normalised);
    void tellHostOfEngineMoves();
    bool hostHearsAfterBlock() const noexcept { return wrapperType == wrapperType_LV2; }
    HostNoticesAfterBlock hostNotices;

    static ChainParameters::RawValueById rawParameterValues (juce::AudioProcessorValueTreeState& tree);
    StripBlockContext stripContext (bool engaged) const noexcept;
    void switchToMasterBusIfNamed (const juce::String& name);
    void tellLv2HostEveryValue();
    void takeAnalysisReset() noexcept;
    void feedListeningEngines (int numSamples) noexcept;
    void followPlayHead (int numSamples) noexcept;
    void takeHostInput (juce::AudioBuffer<float>& buffer) noexcept;
    void processFrame (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    template <typename Process>
    void inPreparedPieces (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, Process&& process);

    // The newest reference analysis, stopped when the instance goes.
    quenta::BackgroundJob referenceJob;

    // Saved state. What the message thread keeps as plain values (the
    // engine's map fields, the instrument, the role, the rack choices) is
    // copied under a lock after every change, for a host that saves from
    // another thread.
    struct SavedFields
    {
        SavedState::Map map;
        std::string userRole;
        std::array<SavedState::RackSlot, kNumRackSlots> rack;
    };
    SavedFields gatherSavedFields();
    void publishSavedFields();
    SavedState savedStateNow();
    void restoreSavedState (const SavedState& saved);
    void cancelAnalysisReset();

    std::mutex savedFieldsLock;
    SavedFields savedFields;

    // A host may restore state from a thread of its own: the framework's LV2
    // side runs a message thread of its own, so every call an LV2 host makes
    // comes from elsewhere. A restore holds this for its whole length, and a
    // tick that finds it held is skipped (the next comes half a second
    // later), so the two never meet half way and the message thread never
    // waits on a host. Recursive, for a host that restores from within a
    // call the tick made.
    std::recursive_mutex restoreLock;

    // The EQ bands last handed to the stage, which a prepare at another rate
    // hands over again at once, for that rate (the tick writes them; a host
    // prepares on a thread of its own).
    std::mutex lastEqBandsLock;
    std::vector<EqBand> lastEqBands;

    // Set under the restore lock by the destructor. The framework's timer
    // lets go of its own lock before it calls the tick, and neither stopping
    // it nor cancelling a posted report waits for one already on its way: a
    // tick, restore or report that takes the lock after the destructor let
    // it go finds this set and returns.
    bool instanceGoing = false;
    void seam (LockPoint point);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuentaAudioProcessor)
};
