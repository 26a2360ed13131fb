#include "rules/BackgroundWork.h"

#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

using quenta::BackgroundJob;
using quenta::BackgroundWork;
using quenta::test::loadedMachineMs;
using quenta::test::waitUntil;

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

// How long a job that only its stop ends would wait on its own: longer than
// any wait of the test's, so a job that ended was stopped.
constexpr int ownWaitMs = 2 * loadedMachineMs;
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
        ASSERT_TRUE (job.waitUntilFinished (loadedMachineMs));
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
        if (! unblock.wait (ownWaitMs))
            outcome->value = 1;
        outcome->sawStop = stop.stopRequested();
    });

    EXPECT_FALSE (job.waitUntilFinished (50));
    const auto start = std::chrono::steady_clock::now();
    job.cancel();
    ASSERT_TRUE (job.waitUntilFinished (loadedMachineMs));
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (ownWaitMs));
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
    // Three jobs that would poll for a minute each; deleting the owner (what
    // the framework's shut-down does) stops them all and waits for their threads.
    auto outcome = std::make_shared<Outcome>();
    for (int i = 0; i < 3; ++i)
        BackgroundWork::start ("quenta-test-poll", [outcome] (StopToken& stop)
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (ownWaitMs);
            while (std::chrono::steady_clock::now() < until && ! stop.stopRequested())
                juce::Thread::sleep (5);
            if (stop.stopRequested())
                ++outcome->value;
        });
    EXPECT_EQ (running(), 3u);

    const auto start = std::chrono::steady_clock::now();
    BackgroundWork::deleteInstance();
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (loadedMachineMs));
    EXPECT_EQ (outcome->value.load(), 3);
    EXPECT_EQ (running(), 0u);

    // The owner is made again for work started later.
    auto later = BackgroundWork::start ("quenta-test-later", [outcome] (StopToken&) { outcome->value = 7; });
    ASSERT_TRUE (later.waitUntilFinished (loadedMachineMs));
    EXPECT_EQ (outcome->value.load(), 7);
}

TEST (BackgroundWork, AJobThatThrowsEndsQuietly)
{
    auto job = BackgroundWork::start ("quenta-test-throw", [] (StopToken&) { throw std::runtime_error ("no result"); });
    ASSERT_TRUE (job.waitUntilFinished (loadedMachineMs));
    EXPECT_EQ (running(), 0u);
}

namespace
{
// Whether a thread of this process carries `name` (as the kernel keeps it:
// 15 characters at most).
bool threadNamed (const juce::String& name)
{
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().trim() == name)
            return true;
    return false;
}

::testing::AssertionResult noThreadNamed (const juce::String& name)
{
    return waitUntil ([&name] { return ! threadNamed (name); }, [&name] { return "a thread named " + name + " runs"; });
}

// A job blocked until its stop comes (a request whose server holds its
// reply); it notes whether, and when, the stop came.
struct Blocked
{
    std::atomic<bool> sawStop { false };
    std::atomic<std::int64_t> endedMs { -1 };
};

BackgroundWork::Job blockedUntilStopped (std::shared_ptr<Blocked> outcome)
{
    const auto start = std::chrono::steady_clock::now();
    return [outcome, start] (StopToken& stop)
    {
        juce::WaitableEvent unblock;
        const StopToken::HookScope hook (stop, [&unblock] { unblock.signal(); });
        unblock.wait (ownWaitMs);
        outcome->sawStop = stop.stopRequested();
        outcome->endedMs = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
    };
}
} // namespace

TEST (BackgroundWork, ADeadlineStopsEachJobWhenItPasses)
{
    // Later deadlines first: the watcher wakes for the earliest one whatever
    // the order the jobs came in.
    const int deadlines[] { 300, 100, 200 };
    std::vector<std::shared_ptr<Blocked>> outcomes;
    std::vector<BackgroundJob> jobs;
    for (const auto deadline : deadlines)
    {
        outcomes.push_back (std::make_shared<Blocked>());
        jobs.push_back (BackgroundWork::start ("quenta-test-late", blockedUntilStopped (outcomes.back()), deadline));
    }

    for (size_t i = 0; i < jobs.size(); ++i)
    {
        ASSERT_TRUE (jobs[i].waitUntilFinished (loadedMachineMs));
        EXPECT_TRUE (outcomes[i]->sawStop.load());
        EXPECT_GE (outcomes[i]->endedMs.load(), deadlines[i]) << "job " << i << " stopped before its deadline";
        EXPECT_LT (outcomes[i]->endedMs.load(), deadlines[i] + loadedMachineMs) << "job " << i;
    }
    EXPECT_TRUE (noThreadNamed ("quenta-deadline")) << "the watcher ends with its last deadline";
}

TEST (BackgroundWork, AJobDoneBeforeItsDeadlineIsNotStoppedAndTheWatcherEndsAtOnce)
{
    auto outcome = std::make_shared<Outcome>();
    auto job = BackgroundWork::start ("quenta-test-quick", [outcome] (StopToken& stop)
    {
        outcome->value = 1;
        outcome->sawStop = stop.stopRequested();
    }, 60000);
    ASSERT_TRUE (job.waitUntilFinished (loadedMachineMs));
    EXPECT_EQ (outcome->value.load(), 1);
    EXPECT_FALSE (outcome->sawStop.load());
    EXPECT_TRUE (noThreadNamed ("quenta-deadline")) << "the watcher waited for a deadline of a finished job";

    // A deadline after the watcher ended starts it again.
    auto later = std::make_shared<Blocked>();
    auto blocked = BackgroundWork::start ("quenta-test-late", blockedUntilStopped (later), 100);
    ASSERT_TRUE (blocked.waitUntilFinished (loadedMachineMs));
    EXPECT_TRUE (later->sawStop.load());
}

TEST (BackgroundWork, ShutDownEndsTheDeadlineWatcher)
{
    auto outcome = std::make_shared<Blocked>();
    auto job = BackgroundWork::start ("quenta-test-late", blockedUntilStopped (outcome), 60000);
    EXPECT_TRUE (waitUntil ([] { return threadNamed ("quenta-deadline"); }, [] { return juce::String ("no deadline watcher"); }));

    const auto start = std::chrono::steady_clock::now();
    BackgroundWork::deleteInstance();
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (5));
    EXPECT_TRUE (outcome->sawStop.load());
    EXPECT_FALSE (threadNamed ("quenta-deadline"));
}
