#pragma once

#include <atomic>
#include <functional>

// The raw values of the parameters the render thread reads, looked up by id
// once so a block only loads atomics. The chain knows the ids, not the
// parameter tree: whoever owns the parameters hands over each raw value.
struct ChainParameters
{
    using RawValueById = std::function<std::atomic<float>& (const char* id)>;

    explicit ChainParameters (const RawValueById& rawValue);

    std::atomic<float>& mode;
    std::atomic<float>& engage;
    std::atomic<float>& mute;
    std::atomic<float>& autoEq;
    std::atomic<float>& autoComp;
    std::atomic<float>& autoSat;
    std::atomic<float>& autoSends;
    std::atomic<float>& rider;
    std::atomic<float>& panSweep;
    std::atomic<float>& trimPan;
    std::atomic<float>& outTrim;
    std::atomic<float>& autoRideOn;
    std::atomic<float>& autoRide;
    std::atomic<float>& polarityFlip;
    std::atomic<float>& gentleGate;
    std::atomic<float>& cleanFades;
    std::atomic<float>& fxFutz;
    std::atomic<float>& fxFutzMega;
    std::atomic<float>& fxFutzSection;
    std::atomic<float>& advGlue;

    static float value (const std::atomic<float>& raw) noexcept { return raw.load (std::memory_order_relaxed); }
    static bool on (const std::atomic<float>& raw) noexcept { return value (raw) > 0.5f; }
};
