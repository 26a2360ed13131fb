#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Hands the mix on, piece by piece, to a thread of its own that meters and
// writes it, so that the file and the meter work while the next stretch of
// the session renders instead of holding it up. One piece is in hand at a
// time: a new one waits until the last is taken care of.
class MixSink
{
public:
    // Runs on the sink's thread for each piece, in the order they came;
    // false refuses the piece, and every piece after it.
    using Consumer = std::function<bool (const juce::AudioBuffer<float>& piece, int numSamples)>;

    explicit MixSink (Consumer consumer);
    ~MixSink();

    MixSink (const MixSink&) = delete;
    MixSink& operator= (const MixSink&) = delete;

    // Hands on a copy of the first `numSamples` of `piece`; false once a piece
    // has been refused.
    bool push (const juce::AudioBuffer<float>& piece, int numSamples);

    // Waits until every piece handed on has been taken care of and stops the
    // thread; false when one was refused. Anything the consumer wrote is
    // safe to read after it.
    bool finish();

private:
    void run();

    Consumer consume;
    juce::AudioBuffer<float> inHand;
    int samplesInHand = 0;
    bool holding = false, stopping = false, refused = false;
    std::mutex mutex;
    std::condition_variable changed;
    std::thread thread;
};
