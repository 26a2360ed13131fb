#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>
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
        return tryTakeWith ([&destination] (const Value& value) noexcept { destination = value; });
    }

    // Render thread: hands a waiting value to `take` while the hand-over is
    // held, so that whoever peeks finds either the waiting value or what
    // `take` has made of it, never a moment with neither.
    template <typename Take>
    bool tryTakeWith (Take&& take) noexcept
    {
        if (! pendingFlag.load (std::memory_order_acquire))
            return false;

        const juce::SpinLock::ScopedTryLockType lock (handoverLock);

        if (! lock.isLocked())
            return false;

        take (static_cast<const Value&> (pending));
        pendingFlag.store (false, std::memory_order_relaxed);
        return true;
    }

    // Any thread but the render thread: the waiting value, left waiting.
    std::optional<Value> peek() noexcept
    {
        const juce::SpinLock::ScopedLockType lock (handoverLock);
        if (! pendingFlag.load (std::memory_order_relaxed))
            return std::nullopt;
        return pending;
    }

    // Drops a waiting value (preparation computes the current one itself).
    void discard() noexcept
    {
        const juce::SpinLock::ScopedLockType lock (handoverLock);
        pendingFlag.store (false, std::memory_order_relaxed);
    }

private:
    juce::SpinLock handoverLock;
    Value pending {};
    std::atomic<bool> pendingFlag { false };
};
