#include "chain/EqStage.h"

#include "chain/VectorLanes.h"

#include <algorithm>
#include <cmath>

void EqStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    const auto channels = std::max (1, (int) spec.numChannels);

    // Prepared again at the same rate (another buffer, a transport start),
    // the EQ keeps its filters: the band list it plays is still the track's,
    // and a flat EQ until the next list arrived would step the track's level.
    // A set still fading in is the one to keep. At another rate the
    // coefficients no longer hold: the EQ is flat until a list arrives.
    const bool sameRate = numChannels > 0 && std::abs (rate - sampleRate.load (std::memory_order_relaxed)) < 0.1;
    sampleRate.store (rate, std::memory_order_relaxed);
    if (sameRate && fadePosition < 1.0f)
        activeBank = 1 - activeBank;
    numChannels = channels;

    for (int b = 0; b < (int) banks.size(); ++b)
    {
        auto& bank = banks[(size_t) b];
        bank.states.assign ((size_t) numChannels, std::array<BiquadState, maxFilters> {});
        if (sameRate && b == activeBank)
            continue;
        bank.coefficients.fill (BiquadCoefficients {});
        bank.numFilters = 0;
    }

    fadeBuffer.setSize (numChannels, std::max (1, (int) spec.maximumBlockSize));
    fadeBuffer.clear();
    fadePosition = 1.0f;
    fadeStep = (float) (1.0 / std::max (1.0, rate * 0.045));
    if (sameRate)
        return;

    activeBank = 0;

    // The flag goes before the signature: a writer racing with this either
    // finds the signature emptied (and rebuilds) or raises the flag after it was cleared.
    {
        const juce::SpinLock::ScopedLockType lock (handoverLock);
        pendingFlag.store (false, std::memory_order_release);
    }

    bandSignature.set ({});
}

void EqStage::handOver (const BiquadCoefficients* sets, int numSets) noexcept
{
    const auto count = juce::jlimit (0, maxFilters, numSets);
    const juce::SpinLock::ScopedLockType lock (handoverLock);

    std::copy (sets, sets + count, pendingCoefficients.sets.begin());
    pendingCoefficients.numSets = count;
    pendingFlag.store (true, std::memory_order_release);
}

void EqStage::adoptPendingSet() noexcept
{
    if (! pendingFlag.load (std::memory_order_acquire) || fadePosition < 1.0f)
        return;

    const juce::SpinLock::ScopedTryLockType lock (handoverLock);

    if (! lock.isLocked())
        return;

    auto& target = banks[(size_t) (adoptAtOnce ? activeBank : 1 - activeBank)];
    const auto count = std::min (maxFilters, pendingCoefficients.numSets);

    for (int i = 0; i < count; ++i)
    {
        target.coefficients[(size_t) i] = pendingCoefficients.sets[(size_t) i];

        for (auto& channelStates : target.states)
            channelStates[(size_t) i].reset();
    }

    target.numFilters = count;
    fadePosition = adoptAtOnce ? 1.0f : 0.0f;
    pendingFlag.store (false, std::memory_order_relaxed);
}

void EqStage::FilterBank::run (float* samples, int channel, int numSamples) noexcept
{
    auto& channelStates = states[(size_t) channel];

    for (int f = 0; f < numFilters; ++f)
        channelStates[(size_t) f].process (coefficients[(size_t) f], samples, numSamples);
}

namespace
{
// The bank's filters on channels 0 and 1 together: each sample goes through
// every filter in turn, the two channels as two lanes of one vector, so all
// the filters' recursions overlap. Each lane does the scalar arithmetic of
// BiquadState::process.
template <int numFilters>
forcedinline void runPairOfChannels (const BiquadCoefficients* coefficients, BiquadState* leftStates, BiquadState* rightStates,
                        float* left, float* right, int numSamples) noexcept
{
    using namespace quenta::lanes;
    constexpr auto n = (std::size_t) numFilters;
    Float4 b0[n], b1[n], b2[n], a1[n], a2[n], s1[n], s2[n];

    for (int f = 0; f < numFilters; ++f)
    {
        const auto& c = coefficients[f];
        b0[f] = splat4 (c.b0);
        b1[f] = splat4 (c.b1);
        b2[f] = splat4 (c.b2);
        a1[f] = splat4 (c.a1);
        a2[f] = splat4 (c.a2);
        s1[f] = Float4 { leftStates[f].s1, rightStates[f].s1, 0.0f, 0.0f };
        s2[f] = Float4 { leftStates[f].s2, rightStates[f].s2, 0.0f, 0.0f };
    }

    for (int i = 0; i < numSamples; ++i)
    {
        Float4 x { left[i], right[i], 0.0f, 0.0f };

        for (int f = 0; f < numFilters; ++f)
        {
            const auto y = b0[f] * x + s1[f];
            s1[f] = (b1[f] * x + s2[f]) - a1[f] * y;
            s2[f] = b2[f] * x - a2[f] * y;
            x = y;
        }

        left[i] = x[0];
        right[i] = x[1];
    }

    for (int f = 0; f < numFilters; ++f)
    {
        leftStates[f] = { s1[f][0], s2[f][0] };
        rightStates[f] = { s1[f][1], s2[f][1] };
    }
}
} // namespace

QUENTA_VECTOR_KERNEL
void EqStage::FilterBank::runPair (float* left, float* right, int numSamples) noexcept
{
    const auto* c = coefficients.data();
    auto* l = states[0].data();
    auto* r = states[1].data();

    switch (numFilters)
    {
        case 1: runPairOfChannels<1> (c, l, r, left, right, numSamples); break;
        case 2: runPairOfChannels<2> (c, l, r, left, right, numSamples); break;
        case 3: runPairOfChannels<3> (c, l, r, left, right, numSamples); break;
        case 4: runPairOfChannels<4> (c, l, r, left, right, numSamples); break;
        case 5: runPairOfChannels<5> (c, l, r, left, right, numSamples); break;
        case 6: runPairOfChannels<6> (c, l, r, left, right, numSamples); break;
        case 7: runPairOfChannels<7> (c, l, r, left, right, numSamples); break;
        case 8: runPairOfChannels<8> (c, l, r, left, right, numSamples); break;
        default: break;
    }
}

void EqStage::FilterBank::runAll (const juce::dsp::AudioBlock<float>& block, int numChannels, int start, int count) noexcept
{
    int ch = 0;

    if (numChannels >= 2)
    {
        runPair (block.getChannelPointer (0) + start, block.getChannelPointer (1) + start, count);
        ch = 2;
    }

    for (; ch < numChannels; ++ch)
        run (block.getChannelPointer ((size_t) ch) + start, ch, count);
}

void EqStage::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    adoptPendingSet();
    adoptAtOnce = false;

    const auto numSamples = (int) block.getNumSamples();
    const auto capacity = fadeBuffer.getNumSamples();

    // A block longer than prepared runs in slices of the cross-fade buffer;
    // every step is sample by sample, so the result is the same.
    for (int start = 0; start < numSamples; start += capacity)
        processSlice (block, start, std::min (capacity, numSamples - start));
}

void EqStage::copyToFadeBuffer (const juce::dsp::AudioBlock<float>& block, int channels, int start, int count) noexcept
{
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::copy (fadeBuffer.getWritePointer (ch), block.getChannelPointer ((size_t) ch) + start, count);
}

void EqStage::processSlice (const juce::dsp::AudioBlock<float>& block, int start, int count) noexcept
{
    const auto channels = std::min ((int) block.getNumChannels(), numChannels);
    auto& active = banks[(size_t) activeBank];

    if (fadePosition >= 1.0f)
    {
        active.runAll (block, channels, start, count);
        return;
    }

    auto& incoming = banks[(size_t) (1 - activeBank)];
    copyToFadeBuffer (block, channels, start, count);
    incoming.runAll (block, channels, start, count);
    active.runAll (juce::dsp::AudioBlock<float> (fadeBuffer), channels, 0, count);

    auto endPosition = fadePosition + fadeStep * (float) count;

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* samples = block.getChannelPointer ((size_t) ch) + start;
        const auto* old = fadeBuffer.getReadPointer (ch);
        auto position = fadePosition;

        for (int i = 0; i < count; ++i)
        {
            const auto f = std::min (position, 1.0f);
            samples[i] = f * samples[i] + (1.0f - f) * old[i];
            position += fadeStep;
        }

        endPosition = position;
    }

    fadePosition = endPosition;

    if (fadePosition >= 1.0f)
    {
        activeBank = 1 - activeBank;
        fadePosition = 1.0f;
    }
}
