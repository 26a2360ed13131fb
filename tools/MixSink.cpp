/*
 * Runs a consumer on a thread of its own through one shared buffer guarded by `mutex`. push waits
 * until `holding` clears, copies the piece in and signals. run calls the consumer with the lock
 * released, then clears `holding`. finish waits for the last piece, sets `stopping` and joins.
 */
#include "MixSink.h"

MixSink::MixSink (Consumer consumer) : consume (std::move (consumer))
{
    // The thread starts last, after every member it reads is initialised.
    thread = std::thread ([this] { run(); });
}

MixSink::~MixSink()
{
    finish();
}

bool MixSink::push (const juce::AudioBuffer<float>& piece, int numSamples)
{
    std::unique_lock<std::mutex> lock (mutex);
    changed.wait (lock, [this] { return ! holding; });
    // After a refusal, pieces are dropped without being copied.
    if (refused || stopping)
        return false;

    // The sink's thread does not touch the piece while none is in hand.
    inHand.setSize (piece.getNumChannels(), numSamples, false, false, true);
    for (int ch = 0; ch < piece.getNumChannels(); ++ch)
        inHand.copyFrom (ch, 0, piece, ch, 0, numSamples);
    samplesInHand = numSamples;
    holding = true;
    changed.notify_all();
    return true;
}

bool MixSink::finish()
{
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [this] { return ! holding; });
        stopping = true;
        changed.notify_all();
    }
    if (thread.joinable())
        thread.join();
    return ! refused;
}

void MixSink::run()
{
    std::unique_lock<std::mutex> lock (mutex);
    for (;;)
    {
        // Because finish waits for `holding` to clear before stopping, the last piece is consumed
        // before the thread ends.
        changed.wait (lock, [this] { return holding || stopping; });
        if (! holding)
            return;

        // The piece is the sink's alone until it lets go of it.
        lock.unlock();
        const bool taken = consume (inHand, samplesInHand);
        lock.lock();

        // A refusal is sticky; later successes do not clear it.
        refused = refused || ! taken;
        holding = false;
        changed.notify_all();
    }
}
