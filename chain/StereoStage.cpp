#include "chain/StereoStage.h"
#include "chain/VectorLanes.h"

#include <algorithm>

void StereoStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    sampleRate.store (rate, std::memory_order_relaxed);

    const auto& latest = handed.take().settings;
    sideHighPass.prepare (1);
    sideHighPass.setType (LinkwitzRiley4::Type::highPass);
    sideHighPass.setCoefficients (LinkwitzRiley4::coefficientsFor (latest.monoLowsHz, rate));
    shelfCoefficients = shelfFor (rate, latest.sideShelfHz, latest.sideShelfDb);

    // The line holds a stretch more than the delay, so a stretch's reads lie
    // clear of its writes.
    widthDelaySamples = (int) std::floor (0.018 * rate);
    midDelay.assign ((size_t) (widthDelaySamples + widthStretch), 0.0f);
    reset();
}

void StereoStage::reset() noexcept
{
    sideHighPass.reset();
    shelfState.reset();
    std::fill (midDelay.begin(), midDelay.end(), 0.0f);
    midDelayWrite = 0;
}

BiquadCoefficients StereoStage::shelfFor (double rate, float hz, float db) noexcept
{
    // At least 2 Hz; the gain floor is the shelf formula's own.
    return BiquadCoefficients::highShelf (rate, std::max (2.0, (double) hz), (double) db);
}

void StereoStage::publish (const Settings& settings) noexcept
{
    const auto rate = sampleRate.load (std::memory_order_relaxed);
    HandedSet set;
    set.settings = settings;
    set.shelf = shelfFor (rate, settings.sideShelfHz, settings.sideShelfDb);
    set.crossover = LinkwitzRiley4::coefficientsFor (settings.monoLowsHz, rate);
    set.sampleRate = rate;
    handed.publish (set);
}

namespace
{
// mid := (l + r)/2, side := (l - r)/2.
inline void splitMidSide (const float* __restrict left, const float* __restrict right,
                          float* __restrict mids, float* __restrict sides, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        mids[i] = (left[i] + right[i]) * 0.5f;
        sides[i] = (left[i] - right[i]) * 0.5f;
    }
}

// l := mid + side, r := mid - side.
inline void joinMidSide (float* __restrict left, float* __restrict right,
                         const float* __restrict mids, const float* __restrict sides, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        left[i] = mids[i] + sides[i];
        right[i] = mids[i] - sides[i];
    }
}
} // namespace

QUENTA_VECTOR_KERNEL
void StereoStage::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto rate = sampleRate.load (std::memory_order_relaxed);

    if (handed.takeNewer() && handed.inUse().sampleRate == rate)
    {
        shelfCoefficients = handed.inUse().shelf;
        sideHighPass.setCoefficients (handed.inUse().crossover);
    }

    const auto& settings = handed.inUse().settings;
    if (block.getNumChannels() < 2)
        return;

    auto* left = block.getChannelPointer (0);
    auto* right = block.getChannelPointer (1);
    const auto numSamples = (int) block.getNumSamples();
    const bool lows = settings.monoLows;
    const bool shelf = settings.sideShelf;
    const bool widen = settings.widthEnabled && ! midDelay.empty();

    // Mono lows and the side shelf run over chunks in passes: the mid and side
    // sums, the shelf's input products and the recombinations vectorise,
    // leaving two short loops that carry only the filters' recursions, their
    // states in registers. Each step does what it would do on its own, sample
    // for sample.
    const auto& c = shelfCoefficients;
    auto shelfState1 = shelfState.s1, shelfState2 = shelfState.s2;

    if (lows || shelf)
    {
        constexpr int chunkSize = 128;
        alignas (32) float mids[chunkSize], sides[chunkSize], shelfIn1[chunkSize], shelfIn2[chunkSize];

        for (int start = 0; start < numSamples; start += chunkSize)
        {
            const auto n = std::min (chunkSize, numSamples - start);
            auto* l = left + start;
            auto* r = right + start;

            if (lows)
            {
                splitMidSide (l, r, mids, sides, n);
                sideHighPass.withChannel (0, [&] (auto&& sideFilter)
                {
                    for (int i = 0; i < n; ++i)
                        sides[i] = sideFilter (sides[i]);
                });
                joinMidSide (l, r, mids, sides, n);
            }

            if (shelf)
            {
                // The shelf's input terms b x lie off its recursion.
                splitMidSide (l, r, mids, sides, n);
                for (int i = 0; i < n; ++i)
                {
                    shelfIn1[i] = c.b1 * sides[i];
                    shelfIn2[i] = c.b2 * sides[i];
                    sides[i] = c.b0 * sides[i];
                }

                const auto a1 = c.a1, a2 = c.a2;
                for (int i = 0; i < n; ++i)
                {
                    const auto side = sides[i] + shelfState1;
                    shelfState1 = (shelfIn1[i] + shelfState2) - a1 * side;
                    shelfState2 = shelfIn2[i] - a2 * side;
                    sides[i] = side;
                }

                joinMidSide (l, r, mids, sides, n);
            }
        }
    }

    if (widen)
        widenSide (left, right, numSamples, settings.width);

    shelfState.s1 = shelfState1;
    shelfState.s2 = shelfState2;
}

namespace
{
// mid := (l + r)/2; the delay line gives the mid of D samples ago and takes
// this one; side := extra x 0.6 x delayed + w (l - r)/2; l := mid + side,
// r := mid - side.
QUENTA_VECTOR_KERNEL
void widenStretch (float* __restrict left, float* __restrict right, const float* __restrict delayed,
                   float* __restrict mids, int n, float w, float delayedShare) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const auto l = left[i], r = right[i];
        const auto mid = (l + r) * 0.5f;
        mids[i] = mid;
        const auto side = delayedShare * delayed[i] + w * (l - r) * 0.5f;
        left[i] = mid + side;
        right[i] = mid - side;
    }
}
} // namespace

void StereoStage::widenSide (float* left, float* right, int numSamples, float w) noexcept
{
    // Stretches end where either index wraps and are no longer than the delay
    // or the line's spare room, so no stretch reads a mid it writes.
    const auto delayedShare = std::max (0.0f, w - 1.0f) * 0.6f;
    const auto size = (int) midDelay.size();
    auto* delay = midDelay.data();
    auto write = midDelayWrite;
    auto read = (write + size - widthDelaySamples) % size;

    for (int start = 0; start < numSamples;)
    {
        const auto n = std::min ({ numSamples - start, size - write, size - read, widthStretch, std::max (1, widthDelaySamples) });
        widenStretch (left + start, right + start, delay + read, delay + write, n, w, delayedShare);
        write += n;
        read += n;

        if (write == size) write = 0;
        if (read == size) read = 0;

        start += n;
    }

    midDelayWrite = write;
}
