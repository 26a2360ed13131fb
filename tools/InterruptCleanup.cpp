#include "InterruptCleanup.h"

#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace interruptCleanup
{
namespace
{
// The handler may only unlink and re-raise: the paths wait in fixed storage,
// each published by its flag.
struct Slot
{
    std::atomic<bool> used { false };
    char path[PATH_MAX] {};
};

std::array<Slot, 4> slots;

extern "C" void onInterrupt (int signalNumber)
{
    for (auto& slot : slots)
        if (slot.used.load (std::memory_order_acquire))
            ::unlink (slot.path);

    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}
} // namespace

void install()
{
    // SIGPIPE too: a render whose messages go to a reader that has gone
    // (`quenta-render ... 2>&1 | head`) ends at its next line of progress.
    for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGPIPE })
    {
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset (&action.sa_mask);
        ::sigaction (signalNumber, &action, nullptr);
    }
}

void add (const juce::File& temporary)
{
    const auto path = temporary.getFullPathName().toStdString();
    if (path.size() >= PATH_MAX)
        return;

    for (auto& slot : slots)
    {
        if (! slot.used.load (std::memory_order_relaxed))
        {
            std::memcpy (slot.path, path.c_str(), path.size() + 1);
            slot.used.store (true, std::memory_order_release);
            return;
        }
    }
    jassertfalse; // more temporary files at once than slots
}

void remove (const juce::File& temporary)
{
    const auto path = temporary.getFullPathName().toStdString();
    for (auto& slot : slots)
        if (slot.used.load (std::memory_order_relaxed) && path == slot.path)
            slot.used.store (false, std::memory_order_release);
}
} // namespace interruptCleanup
