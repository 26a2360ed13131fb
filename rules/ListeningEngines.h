#pragma once

#include <juce_core/juce_core.h>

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

protected:
    juce::WaitableEvent wake;
};

// Vocal transcription in the background (thread "QuentaWhisper").
class WhisperEngine : public ListeningEngine
{
public:
    WhisperEngine() : ListeningEngine ("QuentaWhisper") {}
    void run() override
    {
        while (! threadShouldExit())
            wake.wait (2500);
    }
};

// Instrument classification from an audio-text embedding (thread "QuentaClap").
class ClapEngine : public ListeningEngine
{
public:
    ClapEngine() : ListeningEngine ("QuentaClap") {}
    void run() override
    {
        while (! threadShouldExit())
            wake.wait (3000);
    }
};
