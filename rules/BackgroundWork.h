#pragma once

#include "rules/StopToken.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quenta
{
// The one owner of the plug-in's background threads: every piece of work that
// must leave the message and render threads (a reference analysis, a request
// to the analysis or language-model service, a transcription, the update
// check) runs as a job here. The owner starts each job on a thread of its
// own, lets its starter cancel it, and at shut-down cancels every job and
// joins its thread, so no thread runs on into statics, or code, that are
// going away.
//
// How to use it:
//
//     // What the job hands back lives in an object the job shares.
//     auto result = std::make_shared<MyResult>();
//     job = BackgroundWork::start ("quenta-reference",
//         [result, input = std::move (input)] (StopToken& stop)
//         {
//             auto value = firstPass (input);
//             if (stop.stopRequested())
//                 return;                       // unwanted now: write nothing
//             result->store (secondPass (value));
//         });
//
// - The job captures its inputs by value and writes only into objects it
//   holds a share of (a std::shared_ptr to a small exchange record with its
//   own lock or atomics). It never captures a raw pointer or reference to a
//   processor, a window or any other object whose life it does not share:
//   its starter may be destroyed while it runs. A result that must reach the
//   message thread is picked up there from the shared record (a timer, or an
//   asynchronous call that holds a share of the record too).
// - Cancelling raises the job's stop token. A job polls it between steps,
//   and a job inside a long blocking call (a web stream, a model run)
//   registers a hook for the call's lifetime that ends it early:
//       const StopToken::HookScope abortOnStop (stop, [&s] { s.cancel(); });
//   A cancelled job should end soon and leave its result unwritten.
// - `start` never throws. When no thread can be made the job does not run and
//   the returned handle reports it as not started.
// - Whether a job is cancelled when its starter goes is the starter's choice:
//   keep the handle and cancel it in the destructor, or drop the handle and
//   let the job finish into its shared result.
// - A job may be given a deadline: when it passes, the owner raises the job's
//   stop token as if it were cancelled then. A request to a server that
//   accepts and then holds, or drips its reply, ends there, whatever its
//   stream's own time-outs would allow.
// - Jobs run on plain threads named as given (shown by debuggers and by the
//   test suite's check for threads left running).
class BackgroundJob
{
public:
    // A handle of no job: not started, finished, cancelling does nothing.
    BackgroundJob() = default;

    // Asks the job to stop: raises its stop token, which runs its hook at once.
    // Does not wait. Any thread.
    void cancel() const;

    bool started() const noexcept { return shared != nullptr; }

    // True once the job's function has returned (or when it never started).
    bool finished() const noexcept;

    // Waits up to `timeoutMs` (negative: without limit) for the job to finish;
    // true when it has. Never call this on the render thread.
    bool waitUntilFinished (int timeoutMs) const;

    struct Shared;

private:
    friend class BackgroundWork;
    explicit BackgroundJob (std::shared_ptr<Shared> s) : shared (std::move (s)) {}

    std::shared_ptr<Shared> shared;
};

// Drops the handles of jobs that have finished, for starters that keep the
// handles of all their jobs to cancel them when they go.
void dropFinished (std::vector<BackgroundJob>& jobs);

class BackgroundWork final : private juce::DeletedAtShutdown
{
public:
    using Job = std::function<void (StopToken&)>;

    static constexpr int noDeadline = -1;

    // Runs `job` on a new thread named `threadName`. An exception the job lets
    // out ends the job quietly; it never reaches the host. With `deadlineMs`
    // (0 or more), the job's stop token is raised that long after the start.
    static BackgroundJob start (const juce::String& threadName, Job job, int deadlineMs = noDeadline);

    // How many jobs have a thread that has not been joined yet.
    std::size_t runningCount();

    // Cancels every job and waits for its thread. Jobs started afterwards run
    // as usual.
    void cancelAndJoinAll();

    ~BackgroundWork() override;

    JUCE_DECLARE_SINGLETON (BackgroundWork, false)

private:
    BackgroundWork();
    BackgroundJob run (const juce::String& threadName, Job job, int deadlineMs);
    void joinFinished();
    bool watchDeadlineOf (const std::shared_ptr<BackgroundJob::Shared>& job, int deadlineMs);
    bool startWatcher();
    void watchDeadlines();
    void stopWatchingDeadlines();

    struct Running;
    std::mutex lock;
    std::vector<std::unique_ptr<Running>> running;

    // The jobs whose deadline has not come yet, and the one thread that
    // raises their stop tokens when it does. The thread runs only while there
    // are deadlines to watch, so an idle plug-in keeps no thread of its own.
    // A lock of their own: a job that ends tells the watcher under it, while
    // the owner may hold `lock` to join that job's thread.
    struct Deadline;
    std::mutex deadlineLock;
    std::vector<Deadline> deadlines;
    std::condition_variable deadlinesChanged;
    std::thread watcher;
    bool watcherRunning = false;
    bool watcherStopping = false;
};
} // namespace quenta
