#pragma once

#include "chain/ListeningRing.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

// The two background listeners. Each is a framework thread that reads a sample
// ring and publishes its results through atomics and locked strings; they are
// created with the processor and started by the rule engine.
class ListeningEngine : public juce::Thread
{
public:
    using juce::Thread::Thread;

    // Asks the thread to leave its loop and wakes it from its wait.
    void signalExitAndWake()
    {
        signalThreadShouldExit();
        wake.signal();
    }

    // Frees the on-device model once the thread has stopped.
    virtual void freeModel() {}

    // The track's mono input, fed by the render thread while asked to.
    ListeningRing ring;

protected:
    // Message thread: reserves `seconds` of ring before anything is fed, then starts the thread.
    void startListening (double seconds, double sampleRate)
    {
        ring.allocate ((int) (seconds * (sampleRate > 0.0 ? sampleRate : 44100.0)));
        startThread();
    }

    juce::WaitableEvent wake;
};

// Vocal transcription in the background (thread "QuentaWhisper").
class WhisperEngine : public ListeningEngine
{
public:
    WhisperEngine() : ListeningEngine ("QuentaWhisper") {}

    // Message thread: reserves ten seconds of ring and starts listening.
    void start (const juce::File& modelFile, double sampleRate)
    {
        modelPath = modelFile.getFullPathName();
        startListening (10.0, sampleRate);
    }

    void run() override
    {
        while (! threadShouldExit())
            wake.wait (2500);
    }

    juce::String modelPath;
    std::atomic<bool> modelLoaded { false };
    std::atomic<float> wordsPerSecond { 0.0f };
    std::atomic<float> sibilantsPerSecond { 0.0f };
};

// Instrument classification from an audio-text embedding (thread "QuentaClap").
class ClapEngine : public ListeningEngine
{
public:
    ClapEngine() : ListeningEngine ("QuentaClap") {}

    // Message thread: reserves sixteen seconds of ring and starts listening.
    void start (const juce::File& modelFolder, double sampleRate)
    {
        modelDir = modelFolder.getFullPathName();
        startListening (16.0, sampleRate);
    }

    void stop (int timeoutMs)
    {
        signalExitAndWake();
        stopThread (timeoutMs);
    }

    void run() override
    {
        while (! threadShouldExit())
            wake.wait (3000);
    }

    // The published instrument label, empty until one was found.
    juce::String currentLabel() const
    {
        const std::lock_guard<std::recursive_mutex> guard (lock);
        return label;
    }

    // A result the rule engine may act on: a model, a label and a clear lead.
    bool resultUsable() const { return modelReady.load() && hasResult.load() && margin.load() > 0.06f; }

    juce::String modelDir;
    std::atomic<bool> modelReady { false };
    std::atomic<bool> hasResult { false };
    std::atomic<float> score { 0.0f };
    std::atomic<float> margin { -1.0f };

private:
    mutable std::recursive_mutex lock;
    juce::String label, genre;
};
