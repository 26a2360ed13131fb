#include "rules/BackgroundWork.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

namespace quenta
{
struct BackgroundJob::Shared
{
    StopToken stop;
    std::atomic<bool> done { false };
    juce::WaitableEvent doneEvent { true };
};

void BackgroundJob::cancel() const
{
    if (shared != nullptr)
        shared->stop.requestStop();
}

bool BackgroundJob::finished() const noexcept
{
    return shared == nullptr || shared->done.load (std::memory_order_acquire);
}

void dropFinished (std::vector<BackgroundJob>& jobs)
{
    jobs.erase (std::remove_if (jobs.begin(), jobs.end(), [] (const BackgroundJob& job) { return job.finished(); }),
                jobs.end());
}

bool BackgroundJob::waitUntilFinished (int timeoutMs) const
{
    return shared == nullptr || shared->doneEvent.wait (timeoutMs);
}

struct BackgroundWork::Running
{
    std::shared_ptr<BackgroundJob::Shared> shared;
    std::thread thread;
};

struct BackgroundWork::Deadline
{
    std::chrono::steady_clock::time_point at;
    std::shared_ptr<BackgroundJob::Shared> job;
};

JUCE_IMPLEMENT_SINGLETON (BackgroundWork)

BackgroundWork::BackgroundWork() = default;

BackgroundWork::~BackgroundWork()
{
    cancelAndJoinAll();
    clearSingletonInstance();
}

BackgroundJob BackgroundWork::start (const juce::String& threadName, Job job, int deadlineMs)
{
    // The framework's shut-down normally deletes the owner. Should a host
    // unload the library without shutting the framework down, this guard's
    // destructor (run as the library goes) still stops the jobs before their
    // code is unmapped.
    struct UnloadGuard
    {
        ~UnloadGuard() { BackgroundWork::deleteInstance(); }
    };
    static UnloadGuard unloadGuard;

    return getInstance()->run (threadName, std::move (job), deadlineMs);
}

BackgroundJob BackgroundWork::run (const juce::String& threadName, Job job, int deadlineMs)
{
    auto entry = std::make_unique<Running>();
    entry->shared = std::make_shared<BackgroundJob::Shared>();
    const BackgroundJob handle (entry->shared);
    const bool watched = deadlineMs >= 0;
    bool unwatched = false;

    {
        const std::lock_guard<std::mutex> guard (lock);
        joinFinished();

        try
        {
            entry->thread = std::thread ([this, watched, shared = entry->shared, name = threadName, job = std::move (job)]() mutable
            {
                juce::Thread::setCurrentThreadName (name);
                try
                {
                    job (shared->stop);
                }
                catch (...)
                {
                    // A job that fails has simply no result.
                }

                // The job's captures go before it counts as finished, so whoever
                // waits for it sees every share it held released.
                job = nullptr;
                shared->done.store (true, std::memory_order_release);
                shared->doneEvent.signal();

                // The watcher forgets a finished job's deadline now, and ends once
                // it has none left, rather than waking at the deadline for nothing.
                if (watched)
                {
                    { const std::lock_guard<std::mutex> ended (deadlineLock); }
                    deadlinesChanged.notify_all();
                }
            });
        }
        catch (const std::system_error&)
        {
            return {};
        }

        unwatched = watched && ! watchDeadlineOf (entry->shared, deadlineMs);
        running.push_back (std::move (entry));
    }

    // A job that must end by its deadline does not run on without a watcher.
    if (unwatched)
        handle.cancel();
    return handle;
}

bool BackgroundWork::watchDeadlineOf (const std::shared_ptr<BackgroundJob::Shared>& job, int deadlineMs)
{
    const std::lock_guard<std::mutex> guard (deadlineLock);
    deadlines.push_back ({ std::chrono::steady_clock::now() + std::chrono::milliseconds (deadlineMs), job });

    // While the watcher is being stopped, the owner starts a new one for the
    // deadlines left once the old one has gone.
    if (watcherRunning || watcherStopping)
    {
        deadlinesChanged.notify_all();
        return true;
    }
    if (startWatcher())
        return true;

    deadlines.pop_back();
    return false;
}

bool BackgroundWork::startWatcher()
{
    // A watcher that found nothing left to watch has ended (or is ending) and
    // needs the lock no more.
    if (watcher.joinable())
        watcher.join();

    try
    {
        watcher = std::thread ([this] { watchDeadlines(); });
    }
    catch (const std::system_error&)
    {
        return false;
    }
    watcherRunning = true;
    return true;
}

void BackgroundWork::watchDeadlines()
{
    juce::Thread::setCurrentThreadName ("quenta-deadline");

    std::unique_lock<std::mutex> guard (deadlineLock);
    while (! watcherStopping)
    {
        const auto now = std::chrono::steady_clock::now();
        auto next = std::chrono::steady_clock::time_point::max();
        std::vector<std::shared_ptr<BackgroundJob::Shared>> due;
        for (auto it = deadlines.begin(); it != deadlines.end();)
        {
            if (it->job->done.load (std::memory_order_acquire))
            {
                it = deadlines.erase (it);
            }
            else if (it->at <= now)
            {
                due.push_back (std::move (it->job));
                it = deadlines.erase (it);
            }
            else
            {
                next = std::min (next, it->at);
                ++it;
            }
        }

        if (! due.empty())
        {
            // A stop runs the job's hook (a stream's cancel): never under a lock of ours.
            guard.unlock();
            for (auto& job : due)
                job->stop.requestStop();
            due.clear();
            guard.lock();
            continue;
        }

        if (deadlines.empty())
            break;
        deadlinesChanged.wait_until (guard, next);
    }
    watcherRunning = false;
}

void BackgroundWork::stopWatchingDeadlines()
{
    std::thread ending;
    {
        const std::lock_guard<std::mutex> guard (deadlineLock);
        watcherStopping = true;
        ending = std::move (watcher);
    }
    deadlinesChanged.notify_all();
    if (ending.joinable())
        ending.join();

    std::vector<Deadline> unwatched;
    {
        const std::lock_guard<std::mutex> guard (deadlineLock);
        watcherStopping = false;
        deadlines.erase (std::remove_if (deadlines.begin(), deadlines.end(),
                                         [] (const Deadline& d) { return d.job->done.load (std::memory_order_acquire); }),
                         deadlines.end());

        // Jobs started while the watcher stopped keep their deadlines.
        if (! deadlines.empty() && ! startWatcher())
            unwatched.swap (deadlines);
    }
    for (auto& deadline : unwatched)
        deadline.job->stop.requestStop();
}

void BackgroundWork::joinFinished()
{
    for (auto it = running.begin(); it != running.end();)
    {
        if ((*it)->shared->done.load (std::memory_order_acquire))
        {
            (*it)->thread.join();
            it = running.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

std::size_t BackgroundWork::runningCount()
{
    const std::lock_guard<std::mutex> guard (lock);
    joinFinished();
    return running.size();
}

void BackgroundWork::cancelAndJoinAll()
{
    std::vector<std::unique_ptr<Running>> stopping;
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping.swap (running);
    }

    // Every job hears the stop before the first join, so they end side by side.
    for (auto& entry : stopping)
        entry->shared->stop.requestStop();
    for (auto& entry : stopping)
        entry->thread.join();

    stopWatchingDeadlines();
}
} // namespace quenta
