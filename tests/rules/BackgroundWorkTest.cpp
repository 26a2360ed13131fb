#include "rules/BackgroundWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

using quenta::BackgroundJob;
using quenta::BackgroundWork;

namespace
{
// What a job hands back: shared between the job and whoever reads it.
struct Outcome
{
    std::atomic<int> value { 0 };
    std::atomic<bool> sawStop { false };
};

std::size_t running()
{
    return BackgroundWork::getInstance()->runningCount();
}
} // namespace

TEST (BackgroundWork, AJobWritesIntoItsSharedResultAndIsJoined)
{
    std::weak_ptr<Outcome> watched;
    BackgroundJob job;
    {
        // The starter lets go of its share at once, as a destroyed processor would.
        auto outcome = std::make_shared<Outcome>();
        watched = outcome;
        job = BackgroundWork::start ("quenta-test-job", [outcome] (StopToken&) { outcome->value = 42; });
        ASSERT_TRUE (job.started());
        ASSERT_TRUE (job.waitUntilFinished (5000));
        EXPECT_EQ (outcome->value.load(), 42);
    }

    EXPECT_TRUE (job.finished());
    EXPECT_TRUE (watched.expired()) << "a finished job keeps no share of what it captured";
    EXPECT_EQ (running(), 0u) << "a finished job's thread is joined";
}

TEST (BackgroundWork, CancelRunsTheJobsHookAndTheJobEndsWithoutAResult)
{
    // The job stands for a request blocked in a stream: only its hook gets it out.
    auto outcome = std::make_shared<Outcome>();
    auto job = BackgroundWork::start ("quenta-test-blocked", [outcome] (StopToken& stop)
    {
        juce::WaitableEvent unblock;
        const StopToken::HookScope hook (stop, [&unblock] { unblock.signal(); });
        if (! unblock.wait (20000))
            outcome->value = 1;
        outcome->sawStop = stop.stopRequested();
    });

    EXPECT_FALSE (job.waitUntilFinished (50));
    const auto start = std::chrono::steady_clock::now();
    job.cancel();
    ASSERT_TRUE (job.waitUntilFinished (5000));
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2));
    EXPECT_TRUE (outcome->sawStop.load());
    EXPECT_EQ (outcome->value.load(), 0);

    // Cancelling a finished job, or a handle of none, does nothing.
    job.cancel();
    BackgroundJob none;
    none.cancel();
    EXPECT_FALSE (none.started());
    EXPECT_TRUE (none.finished());
}

TEST (BackgroundWork, ShutDownStopsAndJoinsEveryJob)
{
    // Three jobs that would poll for 20 s each; deleting the owner (what the
    // framework's shut-down does) stops them all and waits for their threads.
    auto outcome = std::make_shared<Outcome>();
    for (int i = 0; i < 3; ++i)
        BackgroundWork::start ("quenta-test-poll", [outcome] (StopToken& stop)
        {
            for (int waited = 0; waited < 20000 && ! stop.stopRequested(); waited += 5)
                juce::Thread::sleep (5);
            if (stop.stopRequested())
                ++outcome->value;
        });
    EXPECT_EQ (running(), 3u);

    const auto start = std::chrono::steady_clock::now();
    BackgroundWork::deleteInstance();
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (5));
    EXPECT_EQ (outcome->value.load(), 3);
    EXPECT_EQ (running(), 0u);

    // The owner is made again for work started later.
    auto later = BackgroundWork::start ("quenta-test-later", [outcome] (StopToken&) { outcome->value = 7; });
    ASSERT_TRUE (later.waitUntilFinished (5000));
    EXPECT_EQ (outcome->value.load(), 7);
}

TEST (BackgroundWork, AJobThatThrowsEndsQuietly)
{
    auto job = BackgroundWork::start ("quenta-test-throw", [] (StopToken&) { throw std::runtime_error ("no result"); });
    ASSERT_TRUE (job.waitUntilFinished (5000));
    EXPECT_EQ (running(), 0u);
}
