#pragma once

#include "chain/ListeningRing.h"
#include "rules/StopToken.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <mutex>

// The background thread a listening engine runs on: once started it loads
// its model, then runs a round every interval until it is asked to stop. The
// render thread feeds it through `ring`; a round reads what was heard since
// the last `prepare`. An engine derives from it, and stops it in its own
// destructor, before its members go.
class ListeningThread : public juce::Thread
{
public:
    ListeningThread (const juce::String& name, double ringSeconds, int intervalMs);

    // Asks the thread to end, ending a model run in progress through the stop
    // token, and wakes it from its wait.
    void requestStop();

    // What each engine does: load its model (false leaves the thread idle)
    // and run one round. Both hold `roundLock` while they work.
    virtual bool loadModel() = 0;
    virtual void runRound() = 0;

    void run() override;

    ListeningRing ring;

protected:
    // Sizes the ring for `rate` (44100 when not positive), starts counting
    // what is heard from now and clears a past stop. The caller holds
    // `roundLock`, and the thread is not running.
    void prepareRing (double rate);

    // Samples heard since the last `prepareRing`.
    std::uint64_t samplesHeard() const noexcept { return ring.samplesWritten() - origin; }

    const double ringSeconds;
    const int interval;
    StopToken stopToken;

    // Everything a round reads or keeps is under this lock, which keeps a
    // test's round and the thread's apart.
    std::mutex roundLock;
    double sampleRate = 44100.0;
    int ringLength = 0;
    std::uint64_t origin = 0;
};

// An engine's end: asks its thread to stop and waits up to `limitMs`. A
// thread still inside a call that cannot be interrupted (reading model files)
// keeps its state and frees nothing under itself: it is left to end on its
// own, with what it holds, rather than killed holding locks.
template <typename Engine>
void stopOrLeave (std::unique_ptr<Engine>& engine, int limitMs)
{
    engine->requestStop();
    if (! engine->waitForThreadToExit (limitMs))
        static_cast<void> (engine.release());
}

// Starts the engine's thread with its model and rate unless it runs already.
template <typename Engine, typename Model>
void startListening (Engine& engine, const Model& model, double sampleRate)
{
    if (engine.isThreadRunning())
        return;
    engine.prepare (model, sampleRate);
    engine.startThread();
}
