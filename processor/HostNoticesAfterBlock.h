#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

// The framework's LV2 client listens to the processor for the values it sends
// its host, and frees that listener on the host's thread as the instance
// goes, before the processor, while the framework's own message thread may be
// telling the processor's listeners of a move a tick has just made: the
// framework walks that list and calls the listener it found without a lock,
// so the call can land in the freed listener. An LV2 host never runs a block,
// nor saves, beside the instance's teardown. So on LV2 the engine's moves set
// their values quietly where they are made and are marked here, and the
// parameters' listeners (the host's among them) hear of them from the next
// block, or from a save that comes first, as they hear of the host's own
// automation. The latency report waits for the block in the same way.
class HostNoticesAfterBlock
{
public:
    static constexpr int capacity = 128;

    // Marks a parameter quietly set (any thread, lock-free).
    void mark (int parameterIndex) noexcept;

    // Tells the listeners of every parameter marked its value, once each, as
    // the engine's move. No allocation and no lock of its own: it runs at the
    // top of a block.
    void tell (const juce::Array<juce::AudioProcessorParameter*>& parameters);

    // A new latency waits in the same way (any thread); taken by the block.
    void markLatency() noexcept { latencyMarked.store (true, std::memory_order_release); }
    bool takeLatency() noexcept { return latencyMarked.exchange (false, std::memory_order_acq_rel); }

private:
    std::array<std::atomic<std::uint64_t>, capacity / 64> marked {};
    std::atomic<bool> latencyMarked { false };
};
