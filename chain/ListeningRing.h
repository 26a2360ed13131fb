#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

// A ring of mono samples written by the render thread and read by a listening
// engine's thread. Single producer: the render thread writes the samples, then
// publishes the new 64-bit count with release order, so a reader that loads
// the count (acquire) finds every sample before it in place. A 64-bit count
// never wraps within any session (a 32-bit one would after 12 hours at 48 kHz).
//
// The storage is allocated on the message thread, before the engine asks to be
// fed. It only ever grows (a restart at a higher sample rate needs more): the
// new storage is published first, and the old one is freed only once the
// render thread is no longer inside a write, so the render thread never writes
// into freed memory and never waits.
class ListeningRing
{
public:
    ~ListeningRing() { delete current.load(); }

    // Message thread, never while an engine thread reads. Makes room for at
    // least `numSamples`; the samples already held are dropped when it grows.
    void allocate (int numSamples)
    {
        auto* held = current.load (std::memory_order_acquire);
        if (numSamples <= 0 || (held != nullptr && held->size >= numSamples))
            return;

        auto* old = current.exchange (new Storage (numSamples), std::memory_order_seq_cst);
        // A write that loaded the old storage raised `writing` before that
        // load, so it shows here until the write has finished.
        while (writing.load (std::memory_order_seq_cst))
            std::this_thread::yield();
        delete old;
    }

    // Render thread only.
    void write (const float* samples, int numSamples) noexcept
    {
        writing.store (true, std::memory_order_seq_cst);
        auto* storage = current.load (std::memory_order_seq_cst);
        if (storage != nullptr && numSamples > 0)
        {
            // At most two stretches: up to the end of the storage, then from its start.
            const int size = storage->size;
            const auto count = writeCount.load (std::memory_order_relaxed);
            int position = (int) (count % (std::uint64_t) size);
            int remaining = numSamples;
            const float* source = samples;
            while (remaining > 0)
            {
                const int stretch = std::min (remaining, size - position);
                std::memcpy (storage->samples.get() + position, source, sizeof (float) * (size_t) stretch);
                source += stretch;
                remaining -= stretch;
                position = 0;
            }
            writeCount.store (count + (std::uint64_t) numSamples, std::memory_order_release);
        }
        writing.store (false, std::memory_order_release);
    }

    int size() const noexcept
    {
        const auto* storage = current.load (std::memory_order_acquire);
        return storage != nullptr ? storage->size : 0;
    }

    std::uint64_t samplesWritten() const noexcept { return writeCount.load (std::memory_order_acquire); }

    // Copies the newest `numSamples` (oldest first) into `destination`. Places
    // nothing was written to since the count stood at `since` read as zeros, so
    // a reader that remembers the count at its start sees a fresh ring. Returns
    // the count the copy was taken at.
    std::uint64_t copyLatest (float* destination, int numSamples, std::uint64_t since = 0) const noexcept
    {
        const auto* storage = current.load (std::memory_order_acquire);
        const auto count = writeCount.load (std::memory_order_acquire);
        const auto size = storage != nullptr ? (std::uint64_t) storage->size : 0;
        const auto heard = std::min (count - std::min (since, count), size);
        for (int i = 0; i < numSamples; ++i)
        {
            const auto back = (std::uint64_t) (numSamples - i);
            destination[i] = back <= heard ? storage->samples[(size_t) ((count - back) % size)] : 0.0f;
        }
        return count;
    }

private:
    struct Storage
    {
        explicit Storage (int n) : size (n), samples (new float[(size_t) n]()) {}
        const int size;
        const std::unique_ptr<float[]> samples;
    };

    std::atomic<Storage*> current { nullptr };
    std::atomic<bool> writing { false };
    std::atomic<std::uint64_t> writeCount { 0 };
};
