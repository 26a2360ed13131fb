#pragma once
// How a test waits for work on another thread (the message thread's timers,
// the background owner's jobs, the reference analysis, the audio thread):
// for the condition it checks, never for a time. A wait returns as soon as
// its condition holds, so a quiet machine waits no longer than the work
// takes; only a wait that fails takes the whole deadline, and it says what
// it last saw.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace quenta::test
{
// Long enough for a machine loaded several times over by other builds and
// tests, where another thread may not run at all for a good part of a second.
constexpr int loadedMachineMs = 30000;

// What a wait that failed last saw, for its failure message.
using Describe = std::function<juce::String()>;

namespace waiting
{
// Checks `done`, and while it does not hold and the deadline is ahead, lets
// the other threads on with `meanwhile`.
inline ::testing::AssertionResult until (const std::function<bool()>& done, const Describe& describe, int deadlineMs,
                                         const std::function<void()>& meanwhile)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (deadlineMs);
    for (;;)
    {
        if (done())
            return ::testing::AssertionSuccess();
        if (std::chrono::steady_clock::now() >= deadline)
        {
            auto failure = ::testing::AssertionFailure() << "still not so after " << deadlineMs << " ms";
            if (describe)
                failure << ": " << describe();
            return failure;
        }
        meanwhile();
    }
}
} // namespace waiting

// Checks `done` until it holds, from a thread that runs no messages (or while
// they must not run). `done` may do a step of the work itself (a tick, a block
// of audio) before it checks.
inline ::testing::AssertionResult waitUntil (const std::function<bool()>& done, const Describe& describe = {},
                                             int deadlineMs = loadedMachineMs)
{
    return waiting::until (done, describe, deadlineMs, [] { std::this_thread::sleep_for (std::chrono::milliseconds (1)); });
}

// Runs the message loop until `done` holds, `sliceMs` at a time between checks.
inline ::testing::AssertionResult runMessageLoopUntil (const std::function<bool()>& done, const Describe& describe = {},
                                                       int deadlineMs = loadedMachineMs, int sliceMs = 5)
{
    return waiting::until (done, describe, deadlineMs,
                           [sliceMs] { juce::MessageManager::getInstance()->runDispatchLoopUntil (sliceMs); });
}

// Delivers every message posted so far (a reply on its way, a deferred
// deletion): posts one of its own behind them and runs the loop until it has
// come through.
inline ::testing::AssertionResult runPostedMessages()
{
    const auto delivered = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([delivered] { delivered->store (true); });
    return runMessageLoopUntil ([&delivered] { return delivered->load(); },
                                [] { return juce::String ("the messages posted before it were not all delivered"); });
}
} // namespace quenta::test
