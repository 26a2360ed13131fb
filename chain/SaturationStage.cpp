/*
 * Saturates the block in place on the render thread. Each call takes the newest settings and moves
 * the overall amount and the three curve weights toward their targets once per block. It returns
 * early while the amount is negligible. Otherwise it walks the channels two at a time, in chunks
 * of 256 samples. With a split, the one-pole low part is taken out first, the curves shape what
 * remains, and the low part is added back. The two low-pass states carry over from block to block
 * until `prepare` or `reset` zeroes them.
 */
#include "chain/SaturationStage.h"

#include "chain/FastMath.h"
#include "chain/VectorLanes.h"

#include <algorithm>
#include <cmath>

namespace
{
// An amount or weight at or below this counts as off: the whole stage returns early, or that one
// curve is skipped.
constexpr float activeThreshold = 0.0005f;
// The size of the stack scratch that holds the low parts; longer blocks run as several chunks.
constexpr int chunkSize = 256;

// Normalisers of the three curves, written as the curves evaluate them so that
// they pass exactly through 0 and 1.
const float tapeNorm = 1.0f / quenta::fastmath::tanh (1.4f);
const float tubeNorm = 1.0f / quenta::fastmath::atan (1.56f);
// The +0.15 bias makes the console curve asymmetric: inputs of equal size and opposite sign come
// out with different magnitudes, unlike the tape and tube curves.
const float consoleOffset = quenta::fastmath::tanh ((0.0f + 0.15f) * 1.72f);
const float consoleNorm = 1.0f / (quenta::fastmath::tanh ((1.0f + 0.15f) * 1.72f) - consoleOffset);

// The wet shares for one block, and which curves run at all.
struct Curves
{
    float tapeWet = 0.0f, tubeWet = 0.0f, consoleWet = 0.0f;
    bool useTape = false, useTube = false, useConsole = false;
};

// The three curves in series over a chunk; each loop vectorises.
QUENTA_VECTOR_KERNEL
void applyCurves (float* x, int n, const Curves& curves) noexcept
{
    namespace fm = quenta::fastmath;

    if (curves.useTape)
    {
        // Each curve is a blend of the shaped sample at `wet` and the input at 1 − wet, so wet 0
        // leaves x unchanged.
        const auto wet = curves.tapeWet, dry = 1.0f - wet, norm = tapeNorm;

        for (int i = 0; i < n; ++i)
            x[i] = wet * fm::tanh (1.4f * x[i]) * norm + dry * x[i];
    }

    if (curves.useTube)
    {
        const auto wet = curves.tubeWet, dry = 1.0f - wet, norm = tubeNorm;

        for (int i = 0; i < n; ++i)
            x[i] = wet * fm::atan (1.56f * x[i]) * norm + dry * x[i];
    }

    if (curves.useConsole)
    {
        const auto wet = curves.consoleWet, dry = 1.0f - wet, offset = consoleOffset, norm = consoleNorm;

        for (int i = 0; i < n; ++i)
            x[i] = wet * (fm::tanh ((x[i] + 0.15f) * 1.72f) - offset) * norm + dry * x[i];
    }
}

// low := the one-pole low-pass of x, x := x - low.
QUENTA_VECTOR_KERNEL
void splitOne (float* x, float* low, int n, float split, float& state) noexcept
{
    // Works on a copy of the state and writes it back at the end, so the next chunk continues the
    // same filter.
    auto lp = state;

    for (int i = 0; i < n; ++i)
    {
        // After this, x holds only the part above the low-pass; adding `low` back later restores
        // the input, up to rounding.
        lp += (x[i] - lp) * split;
        low[i] = lp;
        x[i] -= lp;
    }

    state = lp;
}

// The two channels as two double lanes, lp := lp x (1 - split) + x x split,
// so the recursion is one multiply-add long.
QUENTA_VECTOR_KERNEL
void splitPair (float* x0, float* x1, float* low0, float* low1, int n, float split, float& state0, float& state1) noexcept
{
    using namespace quenta::lanes;
    const auto k = splat2 ((double) split), rest = splat2 (1.0 - (double) split);
    Double2 lp { state0, state1 };

    for (int i = 0; i < n; ++i)
    {
        // The same recursion as splitOne, rearranged as lp × (1 − split) + x × split and kept in
        // double precision. Each lane is rounded to float only for the output.
        lp = lp * rest + opaque (Double2 { x0[i], x1[i] } * k);
        const auto l0 = (float) lp[0], l1 = (float) lp[1];
        low0[i] = l0;
        low1[i] = l1;
        x0[i] -= l0;
        x1[i] -= l1;
    }

    state0 = (float) lp[0];
    state1 = (float) lp[1];
}

void addLow (float* x, const float* low, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] += low[i];
}
} // namespace

void SaturationStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate.store (spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0, std::memory_order_relaxed);
    reset();
}

void SaturationStage::reset() noexcept
{
    lowPassStates.fill (0.0f);
}

void SaturationStage::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto& s = settings.take();
    // A disabled stage targets 0, so the amount fades out over several blocks. It moves 12 % of
    // the remaining gap per block; toward a drive of 2 from 0 it goes 0.24, then 0.451.
    const auto target = s.enabled ? s.drive : 0.0f;
    amount += (target - amount) * 0.12f;

    const bool switches[] = { s.tape, s.tube, s.console };

    for (size_t i = 0; i < weights.size(); ++i)
        weights[i] += ((switches[i] ? 1.0f : 0.0f) - weights[i]) * 0.08f;

    // Written as "not greater", so a NaN amount also returns.
    if (! (amount > activeThreshold))
        return;

    const auto numSamples = (int) block.getNumSamples();
    const auto numChannels = (int) block.getNumChannels();
    const auto split = s.splitCoefficient;

    // The split keeps one low-pass state for each of two channels; wider
    // buffers saturate whole.
    const bool useSplit = split > 0.0f && numChannels <= (int) lowPassStates.size();

    Curves curves;
    // The wet shares scale with the eased amount. Drive 10 with every weight at 1 gives 0.6, 0.8
    // and 1.0.
    curves.tapeWet = amount * 0.06f * weights[tapeCurve];
    curves.tubeWet = amount * 0.08f * weights[tubeCurve];
    curves.consoleWet = amount * 0.1f * weights[consoleCurve];
    // A curve whose weight has faded under the threshold is skipped, even if its wet share is not
    // quite 0.
    curves.useTape = weights[tapeCurve] > activeThreshold;
    curves.useTube = weights[tubeCurve] > activeThreshold;
    curves.useConsole = weights[consoleCurve] > activeThreshold;

    // The split's one-pole runs sample by sample (both channels in one loop, so
    // their recursions overlap); the curves then run over whole chunks.
    alignas (16) float low[2][chunkSize];

    for (int ch = 0; ch < numChannels; ch += 2)
    {
        const bool pair = ch + 1 < numChannels;
        float* channels[2] = { block.getChannelPointer ((size_t) ch), pair ? block.getChannelPointer ((size_t) ch + 1) : nullptr };
        // With the split on, there are at most two channels, so only states 0 and 1 are ever read
        // or written.
        auto lp0 = useSplit ? lowPassStates[(size_t) ch] : 0.0f;
        auto lp1 = useSplit && pair ? lowPassStates[(size_t) ch + 1] : 0.0f;

        for (int start = 0; start < numSamples; start += chunkSize)
        {
            const auto n = std::min (chunkSize, numSamples - start);
            auto* x0 = channels[0] + start;
            auto* x1 = pair ? channels[1] + start : nullptr;

            if (useSplit)
            {
                if (pair)
                    splitPair (x0, x1, low[0], low[1], n, split, lp0, lp1);
                else
                    splitOne (x0, low[0], n, split, lp0);
            }

            // The curves shape the high part when split, and the whole signal otherwise.
            applyCurves (x0, n, curves);

            if (pair)
                applyCurves (x1, n, curves);

            if (useSplit)
            {
                addLow (x0, low[0], n);

                if (pair)
                    addLow (x1, low[1], n);
            }
        }

        if (useSplit)
        {
            lowPassStates[(size_t) ch] = lp0;

            if (pair)
                lowPassStates[(size_t) ch + 1] = lp1;
        }
    }
}
