#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdint>
#include <memory>

// A ring of mono samples written by the render thread and read by a listening
// engine's thread. Single producer: the render thread writes the samples, then
// publishes the new 64-bit count with release order, so a reader that loads
// the count (acquire) finds every sample before it in place. A 64-bit count
// never wraps within any session.
//
// The storage is allocated once, on the message thread, before the engine
// asks to be fed; it is never reallocated or freed while the processor lives,
// so the render thread never sees it move.
class ListeningRing
{
public:
    // Message thread, before feeding starts. Later calls keep the first storage.
    void allocate (int numSamples)
    {
        if (capacity.load (std::memory_order_acquire) > 0 || numSamples <= 0)
            return;
        storage.reset (new float[(size_t) numSamples]());
        capacity.store (numSamples, std::memory_order_release);
    }

    // Render thread only.
    void write (const float* samples, int numSamples) noexcept
    {
        const int size = capacity.load (std::memory_order_acquire);
        if (size <= 0 || numSamples <= 0)
            return;

        // At most two stretches: up to the end of the storage, then from its start.
        const auto count = writeCount.load (std::memory_order_relaxed);
        int position = (int) (count % (std::uint64_t) size);
        int remaining = numSamples;
        const float* source = samples;
        while (remaining > 0)
        {
            const int stretch = std::min (remaining, size - position);
            std::memcpy (storage.get() + position, source, sizeof (float) * (size_t) stretch);
            source += stretch;
            remaining -= stretch;
            position = 0;
        }
        writeCount.store (count + (std::uint64_t) numSamples, std::memory_order_release);
    }

    int size() const noexcept { return capacity.load (std::memory_order_acquire); }
    std::uint64_t samplesWritten() const noexcept { return writeCount.load (std::memory_order_acquire); }

    // Copies the newest `numSamples` (oldest first) into `destination`, zeros
    // where nothing was written yet; returns the count it was taken at.
    std::uint64_t copyLatest (float* destination, int numSamples) const noexcept
    {
        const int size = capacity.load (std::memory_order_acquire);
        const auto count = writeCount.load (std::memory_order_acquire);
        for (int i = 0; i < numSamples; ++i)
        {
            const auto back = (std::uint64_t) (numSamples - i);
            destination[i] = (size > 0 && back <= count && back <= (std::uint64_t) size)
                                 ? storage[(size_t) ((count - back) % (std::uint64_t) size)]
                                 : 0.0f;
        }
        return count;
    }

private:
    std::unique_ptr<float[]> storage;
    std::atomic<int> capacity { 0 };
    std::atomic<std::uint64_t> writeCount { 0 };
};
