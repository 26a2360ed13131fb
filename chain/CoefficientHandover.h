#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <type_traits>

// Carries a small, trivially copyable value (a filter's coefficients) from the
// message thread to the render thread. The writer spins on the lock only for a
// copy; the render thread only tries it and keeps its current value when the
// lock is busy, so it never waits and never reads a half-written set.
template <typename Value>
class CoefficientHandover
{
    static_assert (std::is_trivially_copyable_v<Value>, "the hand-over copies values byte for byte");

public:
    // Message thread.
    void post (const Value& newValue) noexcept
    {
        const juce::SpinLock::ScopedLockType lock (handoverLock);
        pending = newValue;
        pendingFlag.store (true, std::memory_order_release);
    }

    // Render thread: copies a waiting value into `destination` and returns true.
    bool tryTake (Value& destination) noexcept
    {
        if (! pendingFlag.load (std::memory_order_acquire))
            return false;

        const juce::SpinLock::ScopedTryLockType lock (handoverLock);

        if (! lock.isLocked())
            return false;

        destination = pending;
        pendingFlag.store (false, std::memory_order_relaxed);
        return true;
    }

    // Drops a waiting value (preparation computes the current one itself).
    void discard() noexcept
    {
        const juce::SpinLock::ScopedLockType lock (handoverLock);
        pendingFlag.store (false, std::memory_order_relaxed);
    }

    bool isPending() const noexcept { return pendingFlag.load (std::memory_order_acquire); }

private:
    juce::SpinLock handoverLock;
    Value pending {};
    std::atomic<bool> pendingFlag { false };
};
