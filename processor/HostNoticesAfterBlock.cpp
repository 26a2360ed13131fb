/*
 * Keeps a lock-free bitset of parameter indices: `mark` sets one bit from any thread, and `tell`
 * empties each 64-bit word in one step and tells the listeners of each parameter whose bit was
 * set.
 */
#include "processor/HostNoticesAfterBlock.h"

#include "processor/UserMoveWatch.h"

void HostNoticesAfterBlock::mark (int parameterIndex) noexcept
{
    // An index outside 0..127 stops a debug build here and is dropped in a release build; index
    // 70, for example, lands in word 1, bit 6.
    jassert (juce::isPositiveAndBelow (parameterIndex, capacity));
    if (juce::isPositiveAndBelow (parameterIndex, capacity))
        marked[(size_t) parameterIndex / 64].fetch_or (std::uint64_t { 1 } << (parameterIndex % 64), std::memory_order_acq_rel);
}

void HostNoticesAfterBlock::tell (const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    for (size_t word = 0; word < marked.size(); ++word)
    {
        // A cheap load skips words nothing marked, so most blocks do no read-modify-write at all.
        if (marked[word].load (std::memory_order_relaxed) == 0)
            continue;

        // Each mark is taken by one teller only: a save may tell beside a block.
        auto bits = marked[word].exchange (0, std::memory_order_acq_rel);
        // Created before this word's notifications and destroyed after them, so each one is sent
        // while it exists.
        const UserMoveWatch::EngineMove engineMove;
        // Shifting `bits` right ends the loop after the highest set bit: bits 0b101 in word 1 tell
        // parameters 64 and 66, and an index past the array's end gives null and is skipped.
        for (int bit = 0; bits != 0; ++bit, bits >>= 1)
            if ((bits & 1) != 0)
                if (auto* parameter = parameters[(int) word * 64 + bit])
                    parameter->sendValueChangedMessageToListeners (parameter->getValue());
    }
}
