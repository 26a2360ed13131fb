/*
 * Fills a stereo buffer of up to two minutes from the render thread, between `begin` and `take` or
 * `clear`. One mutex guards the buffer, and the render thread only ever tries to take it. `begin`
 * swaps in a buffer that is already cleared and sized, so `append` only copies. `take` swaps the
 * buffer out and trims it, and `clear` frees it and sets the shared state back to idle.
 */
#include "chain/ReferenceCapture.h"

#include <cmath>

void ReferenceCapture::begin (double sampleRate, int maxBlockSize)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    // At 48 kHz with 512-sample blocks this is 5,760,000 + 512 = 5,760,512 frames, so a block that
    // starts just under the limit still fits.
    const int capacity = (int) std::floor (rate * maxSeconds) + juce::jmax (1, maxBlockSize);

    // Allocated and cleared before the lock is taken, so the render thread misses at most the
    // blocks that arrive during the swap. The old buffer is freed when `room` goes out of scope,
    // after the lock is released.
    juce::AudioBuffer<float> room (2, capacity);
    room.clear();
    {
        const std::lock_guard<std::mutex> lock (captureLock);
        std::swap (captureBuffer, room);
        recordedLength.store (0, std::memory_order_release);
        capturedSeconds.store (0.0);
    }
    referenceCaptureState->store (recording);
}

void ReferenceCapture::append (const juce::AudioBuffer<float>& buffer, int n, double sampleRate) noexcept
{
    if (referenceCaptureState->load (std::memory_order_acquire) != recording || n <= 0)
        return;

    std::unique_lock<std::mutex> lock (captureLock, std::try_to_lock);
    if (! lock.owns_lock())
        return;

    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const int limit = (int) std::floor (rate * maxSeconds);
    const int length = recordedLength.load (std::memory_order_relaxed);

    // Once at or beyond two minutes nothing more is added; the last block may
    // run past the limit by up to its own length, as long as there is room.
    if (length >= limit || length + n > captureBuffer.getNumSamples())
        return;

    const int channels = juce::jmin (2, buffer.getNumChannels());
    for (int ch = 0; ch < 2; ++ch)
    {
        // A cleared source, or one with no channels, records silence. A mono source fills both
        // channels, because jmin (ch, channels - 1) picks channel 0 twice.
        if (buffer.hasBeenCleared() || channels == 0)
            captureBuffer.clear (ch, length, n);
        else
            captureBuffer.copyFrom (ch, length, buffer, juce::jmin (ch, channels - 1), 0, n);
    }

    recordedLength.store (length + n, std::memory_order_release);
    capturedSeconds.store ((length + n) / rate);
}

juce::AudioBuffer<float> ReferenceCapture::take()
{
    juce::AudioBuffer<float> recorded;
    {
        const std::lock_guard<std::mutex> lock (captureLock);
        std::swap (recorded, captureBuffer);
        // The exchange reads the length and zeroes it in one step, so the next `append` starts at
        // 0 in the now empty buffer.
        const int length = recordedLength.exchange (0);
        recorded.setSize (recorded.getNumChannels(), length, true, false, false);
    }
    return recorded;
}

void ReferenceCapture::clear()
{
    {
        const std::lock_guard<std::mutex> lock (captureLock);
        captureBuffer.setSize (0, 0);
        recordedLength.store (0);
        capturedSeconds.store (0.0);
    }
    referenceCaptureState->store (idle);
}
