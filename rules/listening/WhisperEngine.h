#pragma once

#include "chain/ListeningRing.h"
#include "rules/listening/ListeningResults.h"
#include "rules/listening/SpeechModel.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// Transcribes a sung or spoken vocal in the background to estimate words and
// sibilants per second: a framework thread named "QuentaWhisper" that every
// two and a half seconds takes the newest five seconds of its ring, resamples
// them to 16 kHz and runs the speech model. Silence zeroes both rates and
// keeps the last transcript; a failed run publishes nothing.
class WhisperEngine
{
public:
    using ModelLoader = std::function<std::unique_ptr<SpeechModel> (const juce::File& modelFile)>;

    static constexpr int roundIntervalMs = 2500;
    static constexpr int stopLimitMs = 3000;
    static constexpr double ringSeconds = 10.0;
    static constexpr double listenSeconds = 5.0;

    // Loads the speech model file `start` names, kept off the graphics processor.
    WhisperEngine();

    // Loads the model with `loader` and runs a round every `intervalMs`.
    explicit WhisperEngine (ModelLoader loader, int intervalMs = roundIntervalMs);

    // Stops the thread (within `stopLimitMs`), then frees the model.
    ~WhisperEngine();

    // Message thread. Does nothing while the thread runs; otherwise takes the
    // model path and the rate (44100 when not positive), starts a fresh ring
    // of ten seconds and starts the thread, which loads the model.
    void start (const juce::File& modelFile, double sampleRate);

    bool isRunning() const;

    TranscriberResult result() const;
    juce::String transcript() const;

    // The render thread writes the track's mono input here while the
    // processor asks it to; the ring is sized by `start`, before that.
    ListeningRing& ring() noexcept;

    // The thread's own steps, public so a test can run them one at a time
    // without the thread: `prepare` is `start` without starting the thread
    // (so never while it runs), `loadModel` runs once when the thread starts,
    // `runRound` after each wait.
    void prepare (const juce::File& modelFile, double sampleRate);
    bool loadModel();
    void runRound();

    // Decoding threads for a machine with `cores` processor cores: 2 below
    // 4 cores, two fewer than the cores up to 9, then 8.
    static int threadsForCores (int cores) noexcept;

private:
    class Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (WhisperEngine)
};
