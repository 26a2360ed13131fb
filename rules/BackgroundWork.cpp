#include "rules/BackgroundWork.h"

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

bool BackgroundJob::waitUntilFinished (int timeoutMs) const
{
    return shared == nullptr || shared->doneEvent.wait (timeoutMs);
}

struct BackgroundWork::Running
{
    std::shared_ptr<BackgroundJob::Shared> shared;
    std::thread thread;
};

JUCE_IMPLEMENT_SINGLETON (BackgroundWork)

BackgroundWork::BackgroundWork() = default;

BackgroundWork::~BackgroundWork()
{
    cancelAndJoinAll();
    clearSingletonInstance();
}

BackgroundJob BackgroundWork::start (const juce::String& threadName, Job job)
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

    return getInstance()->run (threadName, std::move (job));
}

BackgroundJob BackgroundWork::run (const juce::String& threadName, Job job)
{
    auto entry = std::make_unique<Running>();
    entry->shared = std::make_shared<BackgroundJob::Shared>();

    const std::lock_guard<std::mutex> guard (lock);
    joinFinished();

    try
    {
        entry->thread = std::thread ([shared = entry->shared, name = threadName, job = std::move (job)]() mutable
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
        });
    }
    catch (const std::system_error&)
    {
        return {};
    }

    BackgroundJob handle (entry->shared);
    running.push_back (std::move (entry));
    return handle;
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
}
} // namespace quenta
