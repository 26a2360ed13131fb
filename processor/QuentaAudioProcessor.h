#pragma once

#include "chain/RackEngine.h"
#include "processor/AtomicString.h"
#include "processor/QuentaHub.h"
#include "processor/UpdateCheck.h"
#include "rules/BrainClient.h"
#include "rules/ListeningEngines.h"
#include "rules/Rulebook.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

// One instance of the plug-in on a track or on the master bus. It owns every
// per-instance member the chain, the rule engine and the window share.
class QuentaAudioProcessor : public juce::AudioProcessor,
                             public juce::Timer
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
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void updateTrackProperties (const TrackProperties& properties) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The rule engine's half-second tick. Public so the offline renderer can
    // drive it in audio time.
    void timerCallback() override;

    // Loads a style's rulebook from `~/.quenta/rulebooks/`; on success the mix
    // state is reset. Inside a restore of saved state the reset leaves no
    // analysis request pending and keeps the lock as restored.
    void loadRulebook (const juce::String& styleId, bool duringRestore = false);
    void reloadRulebookIfChanged();
    void resetMixState (bool duringRestore = false);

    // Bool parameters are on above 0.5; choice parameters hold their index.
    float rawParameter (const char* id) const;
    bool isOn (const char* id) const { return rawParameter (id) > 0.5f; }

    juce::AudioProcessorValueTreeState parameters;

    QuentaHub::InstancePtr hubInstance;
    int seenHubGeneration = 0;
    std::atomic<float>* outTrimRaw = nullptr;
    AtomicString trackName;
    bool masterNameApplied = false;
    AtomicString currentStyle { "blank" };
    AtomicString sessionEngineer;
    Rulebook rulebook;
    std::atomic<bool> rulebookLoaded { false };
    juce::String rulebookStatus { "(none)" };
    juce::int64 rulebookMtimeMs = 0;
    bool stylePickedHere = false;

    enum Override { panOverride, verbOverride, delayOverride, brightOverride, punchOverride,
                    warmthOverride, volOverride, widthOverride, depthOverride, vocalOverride, numOverrides };
    std::array<std::atomic<bool>, numOverrides> userOverrides {};
    bool autoLockDone = false;
    std::atomic<bool> resetAnalysisRequest { false };

    std::string userRole;
    std::string roleKey, roleTitle, roleSubtitle, roleSummary, roleDetails;
    int roleConfidence = 0;
    std::atomic<int> savedEditorHeight { 0 };

    std::shared_ptr<UpdateInfo> updateInfo;

    // Reference capture: 0 idle, 1 recording, 2 analysis requested, 3 done, 4 too short.
    std::atomic<int> referenceCaptureState { 0 };
    std::atomic<double> capturedSeconds { 0.0 };
    juce::AudioBuffer<float> captureBuffer;
    std::mutex captureLock;
    juce::String referenceRulebookJson;

    std::atomic<bool> instrumentUnknown { false };
    juce::String detectedInstrumentLabel { "unknown" };
    std::atomic<int> dynamicsClass { 1 };
    std::atomic<bool> feedWhisper { false };
    std::atomic<bool> feedClap { false };

    std::unique_ptr<WhisperEngine> whisperEngine;
    std::unique_ptr<ClapEngine> clapEngine;
    BrainClient brain;

    std::array<std::unique_ptr<RackEngine>, kNumRackSlots> racks;
    std::array<int, kNumRackSlots> rackSlotModes {};
    std::array<juce::String, kNumRackSlots> rackSlotIdentifiers;
    std::array<juce::String, kNumRackSlots> rackSlotFormats;

    std::atomic<bool> mapSettled { false };
    std::atomic<float> mapLoudDb { -120.0f };
    std::atomic<float> mapFloorDb { -120.0f };
    std::atomic<float> mapCoveredSeconds { 0.0f };
    std::atomic<float> mapActivePercent { 0.0f };
    std::atomic<float> mapDynamicRangeDb { 0.0f };
    std::atomic<bool> sessionLive { false };

private:
    void switchToMasterBusIfNamed (const juce::String& name);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuentaAudioProcessor)
};
