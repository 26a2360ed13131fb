/*
 * Drives a listening engine's thread: run loads the model once, then waits the interval and runs a
 * round until exit is requested, and prepareRing resets the ring, the heard count and the stop
 * token before a start.
 */
#include "rules/listening/ListeningThread.h"

#include <cmath>

ListeningThread::ListeningThread (const juce::String& name, double seconds, int intervalMs)
    : juce::Thread (name), ringSeconds (seconds), interval (intervalMs)
{
}

void ListeningThread::requestStop()
{
    // The exit flag is set before the wake-up so the woken wait sees it. The stop token ends a
    // model call already under way.
    signalThreadShouldExit();
    stopToken.requestStop();
    notify();
}

void ListeningThread::run()
{
    if (! loadModel())
        return;

    while (! threadShouldExit())
    {
        wait (interval);
        // requestStop's notify ends the wait early, so exit is checked again before a round could
        // begin.
        if (threadShouldExit())
            break;
        runRound();
    }
}

void ListeningThread::prepareRing (double rate)
{
    sampleRate = rate > 0.0 ? rate : 44100.0;
    ringLength = (int) std::floor (ringSeconds * sampleRate);
    ring.allocate (ringLength);
    // Recording the ring's write count here lets samplesHeard start from zero for this start.
    origin = ring.samplesWritten();
    stopToken.rearm();
}
