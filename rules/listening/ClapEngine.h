#pragma once

#include "chain/ListeningRing.h"
#include "rules/listening/ClapModel.h"
#include "rules/listening/ListeningResults.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// Recognises the track's instrument (and a genre) in the background: a
// framework thread named "QuentaClap" that every three seconds takes the last
// sixteen seconds the render thread put in its ring, runs the audio encoder
// on the loudest ten and scores the embedding against every label and genre.
// Only a result more decisive than the published one replaces it, so the
// published label is the clearest heard since the engine was made; starting
// and stopping keep it.
class ClapEngine
{
public:
    using ModelSource = std::function<std::shared_ptr<const ClapModel> (const juce::File& folder)>;

    static constexpr int roundIntervalMs = 3000;
    static constexpr int stopLimitMs = 4000;
    static constexpr double ringSeconds = 16.0;
    static constexpr double minimumHeardSeconds = 6.0;

    // Listens with the process's one model, read from the folder `start` names.
    ClapEngine();

    // Listens with the model `source` gives, a round every `intervalMs`.
    explicit ClapEngine (ModelSource source, int intervalMs = roundIntervalMs);

    // Stops the thread (within `stopLimitMs`).
    ~ClapEngine();

    // Message thread. Does nothing while the thread runs; otherwise takes the
    // folder and the rate (44100 when not positive), starts a fresh ring of
    // sixteen seconds and starts the thread.
    void start (const juce::File& modelFolder, double sampleRate);

    // Message thread. Asks the thread to end, ending a model run in progress,
    // and waits up to `stopLimitMs` for it. The thread is never killed: one
    // still inside a call that cannot be interrupted ends on its own.
    void stop();

    bool isRunning() const;

    ClassifierResult result() const;
    juce::String currentLabel() const;

    // The render thread writes the track's mono input here while the
    // processor asks it to; the ring is sized by `start`, before that.
    ListeningRing& ring() noexcept;

    // The thread's own steps, public so a test can run them one at a time
    // without the thread: `prepare` is `start` without starting the thread
    // (so never while it runs), `loadModel` runs once when the thread starts,
    // `runRound` after each wait.
    void prepare (const juce::File& modelFolder, double sampleRate);
    bool loadModel();
    void runRound();

private:
    class Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (ClapEngine)
};
