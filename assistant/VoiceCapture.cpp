/*
 * Records a spoken request from the default input device and transcribes it off the message
 * thread. start() clears the buffer and opens the device, and audioDeviceAboutToStart reserves a
 * minute of room for it. The device callback appends into that room under a try-lock.
 * stopAndTranscribe closes the device, moves the samples into a background job running
 * runTranscription, and posts the outcome back with callAsync. The destructor closes the device
 * before cancelling jobs, so the device thread stops writing before the members it writes to go.
 */
#include "assistant/VoiceCapture.h"

#include "rules/UserDataFolder.h"
#include "rules/listening/ListeningSignal.h"
#include "rules/listening/TranscriptText.h"

#include <algorithm>
#include <cmath>

VoiceCapture::VoiceCapture()
    : VoiceCapture ([] (const juce::File& file) { return loadSpeechModel (file, true); })
{
}

VoiceCapture::VoiceCapture (ModelLoader modelLoader) : loader (std::move (modelLoader))
{
}

VoiceCapture::~VoiceCapture()
{
    closeDevice();
    for (const auto& job : transcriptions)
        job.cancel();
}

juce::String VoiceCapture::tooShortText() { return "Didn't catch that - press the mic and speak for a second or two."; }
juce::String VoiceCapture::noModelText()  { return "Couldn't load the voice model."; }
juce::String VoiceCapture::failedText()   { return "Couldn't transcribe - try again."; }
juce::String VoiceCapture::silenceText()  { return "Heard silence - try again, a bit closer to the mic."; }

void VoiceCapture::toggle (Callback callback)
{
    if (recording.load())
        stopAndTranscribe (std::move (callback));
    else
        start();
}

void VoiceCapture::start()
{
    // A second start would clear the samples of the recording in progress.
    if (recording.load())
        return;

    {
        const std::lock_guard<std::mutex> guard (lock);
        // The device is closed here, so the lock is never contended by the audio thread.
        samples.clear();
        shownCount = 0;
    }

    // One input channel of the default device, no output. A machine without
    // one records nothing, and the stop reports the recording too short.
    static_cast<void> (deviceManager.initialise (1, 0, nullptr, true));
    deviceManager.addAudioCallback (this);
    // The flag is raised only after the callback is added, and the callback ignores blocks until
    // it is set.
    recording = true;
}

void VoiceCapture::stopAndTranscribe (Callback callback)
{
    // Lowered first, so a block arriving before the close is ignored.
    recording = false;
    closeDevice();

    std::vector<float> recorded;
    double rate;
    {
        const std::lock_guard<std::mutex> guard (lock);
        recorded.assign (samples.begin(), samples.end());
        // A minute's room is not kept while nobody records; the next device
        // start reserves it again.
        std::vector<float>().swap (samples);
        // Zero room means nothing can be appended until the next audioDeviceAboutToStart sets it
        // again.
        maxSamples = 0;
        shownCount = 0;
        rate = sampleRate;
    }

    quenta::dropFinished (transcriptions);

    // The loader and the model path are captured by value now, so a later setModelLoader affects
    // only later recordings.
    auto job = quenta::BackgroundWork::start ("quenta-voice",
        [recorded = std::move (recorded), rate, modelFile = voiceModelFile(), load = loader, callback] (StopToken& stop) mutable
        {
            auto outcome = runTranscription (recorded, rate, modelFile, load, stop);
            // A cancelled job posts nothing; only the destructor cancels, and then the owner is
            // gone.
            if (stop.stopRequested())
                return;
            // The callback is handed on, so it also goes on the message thread.
            juce::MessageManager::callAsync ([callback = std::move (callback), outcome = std::move (outcome)]
                                             { deliverTranscription (callback, outcome); });
        });

    // When no job could be started, the failure is delivered at once, still on the message thread.
    if (job.started())
        transcriptions.push_back (std::move (job));
    else
        deliverTranscription (callback, { false, failedText() });
}

void VoiceCapture::closeDevice()
{
    // The device's thread stops calling before anything it writes to can go.
    deviceManager.removeAudioCallback (this);
    deviceManager.closeAudioDevice();
}

void VoiceCapture::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    const double rate = device->getCurrentSampleRate();
    const std::lock_guard<std::mutex> guard (lock);
    sampleRate = rate;
    // At 48000 Hz this is ceil(60 × 48000) = 2,880,000 samples; a rate of 0 leaves no room, and
    // the stop then reports the recording too short.
    maxSamples = rate > 0.0 ? (std::size_t) std::ceil (maxSeconds * rate) : 0;
    samples.reserve (maxSamples);
    shownRate = rate;
}

void VoiceCapture::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                     float* const* outputChannelData, int numOutputChannels,
                                                     int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    // Any output buffers handed in are silenced, even though the device was opened with no
    // outputs.
    for (int channel = 0; channel < numOutputChannels; ++channel)
        if (outputChannelData[channel] != nullptr)
            std::fill_n (outputChannelData[channel], numSamples, 0.0f);

    if (numInputChannels <= 0 || ! recording.load() || inputChannelData[0] == nullptr || numSamples <= 0)
        return;

    const std::unique_lock<std::mutex> guard (lock, std::try_to_lock);
    if (! guard.owns_lock())
        return;

    // Within the reserved room, so the vector never grows here.
    const auto room = maxSamples - std::min (maxSamples, samples.size());
    const auto count = std::min ((std::size_t) numSamples, room);
    samples.insert (samples.end(), inputChannelData[0], inputChannelData[0] + count);
    shownCount = (int) samples.size();
}

VoiceCapture::Outcome VoiceCapture::runTranscription (const std::vector<float>& recorded, double rate,
                                                      const juce::File& modelFile, const ModelLoader& load,
                                                      StopToken& stop)
{
    const auto count = (int) recorded.size();
    // At 48000 Hz the minimum is floor(0.4 × 48000) = 19200 samples, so 19199 is too short; the
    // negated test also rejects a NaN rate.
    if (! (rate > 0.0) || count == 0 || count < (int) std::floor (minSeconds * rate))
        return { false, tooShortText() };

    std::vector<float> resampled;
    // The model only accepts audio at SpeechModel::inputRate, whatever rate the device ran at.
    quenta::resampleLinear (recorded.data(), count, rate, SpeechModel::inputRate, resampled);

    // A missing loader counts the same as a model that failed to load.
    auto model = load ? load (modelFile) : nullptr;
    if (model == nullptr)
        return { false, noModelText() };

    std::vector<std::string> segments;
    const bool transcribed = model->transcribe (resampled.data(), (int) resampled.size(), decodingThreads, stop, segments);
    // The model is released as soon as decoding ends, so it is not held while the segments are
    // joined.
    model.reset();
    if (! transcribed)
        return { false, failedText() };

    const auto text = quenta::joinSegments (segments);
    // Joined segments with no text mean nothing was heard, which is reported apart from a decoding
    // failure.
    if (text.empty())
        return { false, silenceText() };
    return { true, quenta::transcriptString (text) };
}

void VoiceCapture::deliverTranscription (const Callback& callback, const Outcome& outcome)
{
    if (callback)
        callback (outcome.ok, outcome.text);
}

juce::File voiceModelFile()
{
    return userDataFolder().getChildFile ("models").getChildFile ("ggml-tiny.en.bin");
}

bool voiceModelAvailable()
{
    // existsAsFile() is false for a folder of that name.
    return voiceModelFile().existsAsFile();
}
