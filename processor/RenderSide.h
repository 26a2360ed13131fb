#pragma once

#include "chain/BypassDelay.h"
#include "chain/ChainParameters.h"
#include "chain/ChainStages.h"
#include "chain/CoefficientHandover.h"
#include "chain/ChannelStripChain.h"
#include "chain/InputAnalysis.h"
#include "chain/MasterBusChain.h"
#include "chain/OutputMeters.h"
#include "chain/RackEngine.h"
#include "chain/SongMap.h"
#include "hub/QuentaHub.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>

// What the render thread runs and measures: the parameters it reads, the
// stages, the block analysis and the song map, the two chains, and the few
// values it shares with preparation, the rule engine and the window. All of
// it is made with the processor and allocates nothing after preparation;
// what another thread reads is atomic.
struct RenderSide
{
    RenderSide (const ChainParameters::RawValueById& rawValue, RackSlots& rackSlots)
        : chainParameters (rawValue),
          channelStrip (stages, chainParameters, rackSlots, outputMeters, engageFade),
          masterBus (stages, chainParameters)
    {
    }

    // The parameters it reads, the stages, the block analysis and the channel
    // strip, which is handed what it uses of them.
    ChainParameters chainParameters;
    ChainStages stages;
    InputAnalysis inputAnalysis;
    SongMap songMap;
    OutputMeters outputMeters;
    juce::SmoothedValue<float> engageFade { 1.0f };
    ChannelStripChain channelStrip;
    MasterBusChain masterBus;

    // Written by preparation (on whichever thread the host prepares), read by
    // the rule engine and the listening engines' start.
    std::atomic<double> preparedSampleRate { 44100.0 };
    int preparedBlockSize = 0;

    float muteGain = 1.0f;
    bool wasEngaged = true;
    std::atomic<float> hostBpm { 120.0f };

    // The session's kick level as this instance publishes and reads it.
    struct KickLevel
    {
        // The level decays over 80 ms of blocks.
        void prepare (double blocksPerSecond) noexcept;

        // A kick track publishes its output's peak, followed with the decay.
        void publish (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

        // A kick that falls silent, stops being the kick or leaves must not
        // keep the bass tracks ducked under its last level.
        void withdraw() noexcept;

        float read() const noexcept { return in->load (std::memory_order_relaxed); }

        // The hub's unless the host routes them (`routeKickLevel`).
        std::atomic<float>* out = &QuentaHub::instance().kickLevel();
        const std::atomic<float>* in = &QuentaHub::instance().kickLevel();
        float follower = 0.0f;
        float decay = 0.0f;
        // This instance's level is the session's kick level (render thread;
        // read once more by the destructor).
        std::atomic<bool> publishing { false };
    } kickLevel;

    // Set by the render thread when it has taken an analysis reset, so the
    // message thread clears its own members (strings, counters) itself.
    std::atomic<bool> analysisResetTaken { false };
    // Set by the render thread while it may be taking a reset, so a restore
    // can wait until one already under way has ended.
    std::atomic<bool> takingAnalysisReset { false };

    // A song map restored from saved state reaches the render thread's map
    // at the start of its next block (`takeRestoredMap`); until then it is
    // the map in force for the ticks and for a save.
    CoefficientHandover<SongMap::Figures> restoredMapHandover;
    void takeRestoredMap() noexcept
    {
        // Taken while the hand-over is held, so a save on another thread
        // finds the map either waiting or in the song map.
        restoredMapHandover.tryTakeWith ([this] (const SongMap::Figures& figures) noexcept { songMap.restore (figures); });
    }

    struct MapInForce
    {
        bool settled = false;
        SongMap::Figures figures;
    };
    MapInForce mapInForce() noexcept
    {
        if (const auto restored = restoredMapHandover.peek())
            return { true, *restored };
        return { songMap.mapSettled.load(), songMap.figures() };
    }

    // The volume and hub balance held with a settled map (restored with saved
    // state); prepare starts the output gain from them.
    std::atomic<float> mapHeldFd { 0.0f };
    std::atomic<float> mapHeldBal { 0.0f };

    // The pitch corrector's delay is in the latency report while this is set.
    std::atomic<bool> pitchLatencyIncluded { false };

    // While the session plays live the hub's level offset is held where it is.
    std::atomic<bool> sessionLive { false };
    // Whether the last latency report was made for the master bus, whose
    // chain delays by more; a change of mode reports again.
    std::atomic<bool> latencyReportedForMasterBus { false };
    std::atomic<int> reportedRackLatency { 0 };
    // The latency last reported to the host, as the render thread reads it.
    std::atomic<int> reportedLatency { 0 };

    // What a host's bypass plays: the input, delayed as the processing is.
    BypassDelay bypassDelay;

    JUCE_DECLARE_NON_COPYABLE (RenderSide)
};

inline void RenderSide::KickLevel::prepare (double blocksPerSecond) noexcept
{
    follower = 0.0f;
    decay = (float) std::exp (-1.0 / (blocksPerSecond * 0.08));
}

inline void RenderSide::KickLevel::publish (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    float peak = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, numSamples));

    follower = juce::jmax (peak, follower * decay);
    out->store (follower, std::memory_order_relaxed);
    publishing.store (true, std::memory_order_relaxed);
}

inline void RenderSide::KickLevel::withdraw() noexcept
{
    if (! publishing.exchange (false, std::memory_order_relaxed))
        return;

    follower = 0.0f;
    out->store (0.0f, std::memory_order_relaxed);
}
