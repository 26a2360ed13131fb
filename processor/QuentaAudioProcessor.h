#pragma once

#include "chain/AtomicString.h"
#include "chain/CoefficientHandover.h"
#include "chain/ChainParameters.h"
#include "chain/ChainStages.h"
#include "chain/ChannelStripChain.h"
#include "chain/InputAnalysis.h"
#include "chain/MasterBusChain.h"
#include "chain/OutputMeters.h"
#include "chain/RackEngine.h"
#include "chain/ReferenceCapture.h"
#include "chain/SongMap.h"
#include "hub/QuentaHub.h"
#include "processor/ProcessorRack.h"
#include "processor/Readouts.h"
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
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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
    bool masterNameApplied = false;
    AtomicString currentStyle { "blank" };
    AtomicString sessionEngineer;
    RulebookPtr rulebook = emptyRulebook();
    std::atomic<bool> rulebookLoaded { false };
    juce::String rulebookStatus { "(none)" };
    juce::int64 rulebookMtimeMs = 0;
    bool stylePickedHere = false;

    std::array<std::atomic<bool>, numOverrides> userOverrides {};
    UserMoveWatch userMoveWatch { parameters, userOverrides };
    std::atomic<bool> resetAnalysisRequest { false };

    // The role the user chose (a role key), empty while the system chooses.
    // Message thread; `setUserRole` also makes it part of the next save from
    // another thread at once.
    std::string userRole;
    void setUserRole (const std::string& role);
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

    // What the rule engine last decided about the track, for the window and the renderer.
    Readouts& readouts() noexcept { return shownReadouts; }
    const Readouts& readouts() const noexcept { return shownReadouts; }

    std::atomic<bool> feedWhisper { false };
    std::atomic<bool> feedClap { false };

    std::unique_ptr<WhisperEngine> whisperEngine;
    std::unique_ptr<ClapEngine> clapEngine;
    BrainClient brain;

    // The plug-in rack: its slots, their choices and what a tick does with them.
    ProcessorRack& rack() noexcept { return processorRack; }

private:
    Readouts shownReadouts;

    // Before the channel strip, which plays its slots.
    ProcessorRack processorRack { *this };

public:
    std::atomic<bool> sessionLive { false };

    // The render side: parameters it reads, the stages, the block analysis and
    // the channel strip, which is handed what it uses of them.
    ChainParameters chainParameters { rawParameterValues (parameters) };
    ChainStages stages;
    InputAnalysis inputAnalysis;
    SongMap songMap;
    OutputMeters outputMeters;
    juce::SmoothedValue<float> engageFade { 1.0f };
    ChannelStripChain channelStrip { stages, chainParameters, processorRack.slots(), outputMeters, engageFade };
    MasterBusChain masterBus { stages, chainParameters };

    // Written by preparation (on whichever thread the host prepares), read by
    // the rule engine and the listening engines' start.
    std::atomic<double> preparedSampleRate { 44100.0 };
    int preparedBlockSize = 0;
    std::atomic<double> blockSeconds { 0.0116 };
    float muteGain = 1.0f;
    bool wasEngaged = true;
    std::atomic<float> hostBpm { 120.0f };
    float kickPeakFollower = 0.0f;
    float kickPeakDecay = 0.0f;
    // This instance's level is the session's kick level (render thread; read
    // once more by the destructor).
    std::atomic<bool> publishingKickPeak { false };

    // Set by the render thread when it has taken an analysis reset, so the
    // message thread clears its own members (strings, counters) itself.
    std::atomic<bool> analysisResetTaken { false };
    // Set by the render thread while it may be taking a reset, so a restore
    // can wait until one already under way has ended.
    std::atomic<bool> takingAnalysisReset { false };

    // The volume and hub balance held with a settled map (restored with saved
    // state); prepare starts the output gain from them.
    std::atomic<float> mapHeldFd { 0.0f };
    std::atomic<float> mapHeldBal { 0.0f };

    // The rule engine and the mix state it keeps.
    RuleEngine ruleEngine;

    // The pitch corrector's delay is in the latency report while this is set.
    std::atomic<bool> pitchLatencyIncluded { false };
    // Whether the last latency report was made for the master bus, whose
    // chain delays by more; a change of mode reports again.
    std::atomic<bool> latencyReportedForMasterBus { false };
    std::atomic<int> reportedRackLatency { 0 };

private:
    // The rule engine's host: the hot reload, the hub publication and the one
    // applier of a tick's targets.
    std::optional<ReloadedRulebook> reloadRulebookIfChanged() override;
    std::optional<ReloadedRulebook> loadFollowedStyle (const std::string& style) override;
    bool takeStyle (const juce::String& styleId);
    HubPlacement publishToHub (const HubPublication& publication) override;
    void apply (const TickTargets& targets) noexcept override;
    void applyToStages (const TickTargets& targets);
    void applyToVocalStages (const TickTargets& targets);
    void applyToMasterBus (const TickTargets& targets);
    void applyToListeningEngines (const TickTargets& targets);
    void applyToSession (const TickTargets& targets);
    void applyToRack (const TickTargets& targets);
    void analyseCapturedReference();
    void rackInstanceInstalled (RackEngine&) override;

    static ChainParameters::RawValueById rawParameterValues (juce::AudioProcessorValueTreeState& tree);
    StripBlockContext stripContext (bool engaged) const noexcept;
    void switchToMasterBusIfNamed (const juce::String& name);
    void tellLv2HostEveryValue();
    void takeAnalysisReset() noexcept;
    void feedListeningEngines (int numSamples) noexcept;
    void followPlayHead (int numSamples) noexcept;
    void publishKickPeak (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void withdrawKickPeak() noexcept;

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
    void takeRestoredMap() noexcept;

    std::mutex savedFieldsLock;
    SavedFields savedFields;

    // A song map restored from saved state reaches the render thread's map
    // at the start of its next block; until then the ticks read it here.
    CoefficientHandover<SongMap::Figures> restoredMapHandover;
    SongMap::Figures restoredMapFigures;

    std::atomic<float>* kickLevelOut = &QuentaHub::instance().kickLevel();
    const std::atomic<float>* kickLevelIn = &QuentaHub::instance().kickLevel();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuentaAudioProcessor)
};
