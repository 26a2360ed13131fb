#pragma once

#include "chain/CoefficientHandover.h"

#include <cstdint>

// Settings that belong together (a compressor's threshold, ratio and times, a
// de-esser's band and threshold) travel from the message thread to the render
// thread as one set, so a block never runs with half of a new decision.
//
// The message thread publishes whole sets and keeps the last one to read
// back. The render thread takes the newest complete set at the start of a
// block and otherwise keeps the one it has: it never waits and never
// allocates (the hand-over is the coefficient sets' try-locked copy).
template <typename Settings>
class PublishedSettings
{
public:
    PublishedSettings() = default;
    explicit PublishedSettings (const Settings& initial) : latest (initial), current (initial) {}

    // Message thread.
    void publish (const Settings& settings) noexcept
    {
        latest = settings;
        ++publications;
        handover.post (settings);
    }

    // Message thread: changes some fields of the last published set and
    // publishes the result.
    template <typename Change>
    void update (Change&& change) noexcept
    {
        auto settings = latest;
        change (settings);
        publish (settings);
    }

    // Message thread: the last set published, and how many were.
    const Settings& published() const noexcept { return latest; }
    std::uint64_t publishCount() const noexcept { return publications; }

    // Render thread: takes a newer complete set when one is waiting and
    // returns the set in use.
    const Settings& take() noexcept
    {
        handover.tryTake (current);
        return current;
    }

    // Render thread: like `take`, and tells whether a newer set was taken.
    bool takeNewer() noexcept { return handover.tryTake (current); }

    // Render thread: the set in use since the last `take`.
    const Settings& inUse() const noexcept { return current; }

private:
    Settings latest {};
    Settings current {};
    std::uint64_t publications = 0;
    CoefficientHandover<Settings> handover;
};
