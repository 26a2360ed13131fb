#pragma once

#include "rules/BackgroundWork.h"
#include "rules/listening/SpeechModel.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The microphone of a spoken request: records channel 0 of the computer's
// default input device, through a device manager of its own (the host's audio
// is never touched), between two presses of the speak button, then has the
// recording transcribed on the device in the background. The window owns one.
//
// Threads: `toggle`, `start`, `stopAndTranscribe` and the callbacks run on
// the message thread; the device's thread only appends to the recording,
// which was given its full size before the device started. Each
// transcription is a job of the background-work owner with its own copy of
// the recording; a new recording may start while earlier ones are still
// being transcribed.
class VoiceCapture : public juce::AudioIODeviceCallback
{
public:
    // (true, the text) or (false, a failure text); on the message thread.
    // It may run after this object is gone (a job finished just before), so
    // a callback that refers to its owner must guard itself.
    using Callback = std::function<void (bool ok, const juce::String& text)>;
    using ModelLoader = std::function<std::unique_ptr<SpeechModel> (const juce::File& modelFile)>;

    // A recording keeps its first minute; what comes later is not kept.
    static constexpr double maxSeconds = 60.0;
    // Less than this is not a request.
    static constexpr double minSeconds = 0.4;
    static constexpr int decodingThreads = 4;

    // Loads `voiceModelFile()` with the speech library's defaults.
    VoiceCapture();
    explicit VoiceCapture (ModelLoader loader);

    // Stops the device before anything it writes to goes, and cancels the
    // transcriptions still running: their results have nobody to go to.
    ~VoiceCapture() override;

    // Starts a recording, dropping `callback`; or, while recording, stops and
    // hands the recording to `callback`.
    void toggle (Callback callback);

    // Opens the default input device (an error, or no device, leaves a
    // recording without samples) and starts recording. Does nothing while
    // recording.
    void start();

    // Closes the device and transcribes what was recorded; `callback` later
    // gets the outcome.
    void stopAndTranscribe (Callback callback);

    bool isRecording() const noexcept { return recording.load(); }

    // Samples recorded so far (none once a recording is handed over), and
    // the rate of the device last started. Any thread.
    int recordedSamples() const noexcept { return shownCount.load(); }
    double recordingRate() const noexcept { return shownRate.load(); }

    // The manager the recording opens its device through. A test gives it a
    // device type of its own before the first recording; the system's types
    // are then never made.
    juce::AudioDeviceManager& devices() noexcept { return deviceManager; }

    // Where a test's fake model replaces the speech library; the recordings
    // stopped from now on use it.
    void setModelLoader (ModelLoader modelLoader) { loader = std::move (modelLoader); }

    struct Outcome
    {
        bool ok = false;
        juce::String text;
    };

    // A transcription job's body: checks the length, resamples to the model's
    // rate, loads the model (anew for every utterance, so none is held
    // between requests), transcribes and joins the segments. A stop raised
    // while it runs ends the model's run early.
    static Outcome runTranscription (const std::vector<float>& samples, double sampleRate,
                                     const juce::File& modelFile, const ModelLoader& loader, StopToken& stop);

    // The message-thread step that hands an outcome to its callback.
    static void deliverTranscription (const Callback& callback, const Outcome& outcome);

    // Failure texts.
    static juce::String tooShortText();      // "Didn't catch that - press the mic and ..."
    static juce::String noModelText();       // "Couldn't load the voice model."
    static juce::String failedText();        // "Couldn't transcribe - try again."
    static juce::String silenceText();       // "Heard silence - try again, a bit closer ..."

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

private:
    void closeDevice();

    juce::AudioDeviceManager deviceManager;
    ModelLoader loader;

    // The recording. Its room for `maxSeconds` is reserved when a device is
    // about to start, so appending never allocates on the device's thread.
    // The message thread touches it only while no device runs, so the
    // device's try of the lock always succeeds; were it ever to fail, a block
    // would be lost rather than the device's thread kept waiting.
    std::mutex lock;
    std::vector<float> samples;
    std::size_t maxSamples = 0;
    double sampleRate = 16000.0;

    // Copies of the count and the rate for readers that must not take the lock.
    std::atomic<int> shownCount { 0 };
    std::atomic<double> shownRate { 16000.0 };

    std::atomic<bool> recording { false };
    std::vector<quenta::BackgroundJob> transcriptions;

    JUCE_DECLARE_NON_COPYABLE (VoiceCapture)
};

// `~/.quenta/models/ggml-tiny.en.bin`, the English speech model.
juce::File voiceModelFile();

// Whether the speech model file is there (and is not a folder). The window
// asks before every use of the microphone.
bool voiceModelAvailable();
