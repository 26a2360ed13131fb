#pragma once

#include <atomic>
#include <functional>
#include <mutex>

// A stop request that reaches into a long call in progress. Whoever owns the
// work raises it (a listening engine asked to stop, the background-work owner
// cancelling a job); the work either polls it (whisper.cpp asks between its
// compute steps, an analysis between its passes) or registers a hook that the
// request calls at once (ONNX Runtime is told to terminate a run, a web
// stream is cancelled), so a stop ends a long call early instead of the
// thread being killed inside it.
class StopToken
{
public:
    bool stopRequested() const noexcept { return requested.load (std::memory_order_acquire); }

    // Any thread. Calls the registered hook, if any, before returning.
    void requestStop()
    {
        const std::lock_guard<std::mutex> guard (hookLock);
        requested.store (true, std::memory_order_release);
        if (hook)
            hook();
    }

    // Only while no model call uses the token (the engine's thread has ended).
    void rearm() noexcept { requested.store (false, std::memory_order_release); }

    // Registers `onStop` for the lifetime of the scope. When a stop was already
    // requested it is called at once. The hook runs under the token's lock, so
    // it never runs after the scope has ended.
    class HookScope
    {
    public:
        HookScope (StopToken& t, std::function<void()> onStop) : token (t)
        {
            const std::lock_guard<std::mutex> guard (token.hookLock);
            token.hook = std::move (onStop);
            if (token.stopRequested() && token.hook)
                token.hook();
        }

        ~HookScope()
        {
            const std::lock_guard<std::mutex> guard (token.hookLock);
            token.hook = nullptr;
        }

        HookScope (const HookScope&) = delete;
        HookScope& operator= (const HookScope&) = delete;

    private:
        StopToken& token;
    };

private:
    std::atomic<bool> requested { false };
    std::mutex hookLock;
    std::function<void()> hook;
};
