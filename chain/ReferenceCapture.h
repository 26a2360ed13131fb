#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <mutex>

// Records the processed output of a reference song, up to two minutes, for
// the reference analysis.
//
// States: 0 idle, 1 recording, 2 analysis requested, 3 done, 4 too short. The
// window starts a recording with `begin` (which reserves the whole two minutes
// on the message thread, so the render thread never allocates) and moves the
// state on; the render thread appends while recording; the rule engine takes
// the recording when analysis is requested. The state is shared: an analysis
// that finishes after the capture's owner is gone still has it to write to.
class ReferenceCapture
{
public:
    static constexpr double maxSeconds = 120.0;

    enum State { idle = 0, recording = 1, analysisRequested = 2, done = 3, tooShort = 4 };

    // Message thread: reserves room for two minutes plus one block, empties
    // the recording and sets the state to recording.
    void begin (double sampleRate, int maxBlockSize);

    // Render thread: appends the block's channels 0 and 1 while recording.
    // Never waits: if the message thread holds the lock, this block is skipped.
    void append (const juce::AudioBuffer<float>& buffer, int numSamples, double sampleRate) noexcept;

    // Message thread: the recorded audio, trimmed to its length; the
    // reserved room is released.
    juce::AudioBuffer<float> take();

    // Message thread: forgets the recording and returns to idle.
    void clear();

    int recordedSamples() const noexcept { return recordedLength.load (std::memory_order_acquire); }

    const std::shared_ptr<std::atomic<int>> referenceCaptureState = std::make_shared<std::atomic<int>> (idle);
    std::atomic<double> capturedSeconds { 0.0 };
    juce::AudioBuffer<float> captureBuffer;
    std::mutex captureLock;

private:
    std::atomic<int> recordedLength { 0 };
};
