#include "chain/PanSweep.h"

#include "chain/VectorLanes.h"

#include <algorithm>
#include <cmath>

namespace
{
// The glide moves so slowly (a turn in six and a half seconds) that its gains
// are worked out exactly only every `gainStride` samples and drawn as straight
// lines between: at 48 kHz a stretch spans 0.0006 rad of the sweep, where the
// line strays from the curve by under 1e-7, below a float's rounding.
constexpr int gainStride = 32;

struct SweepGains
{
    float left, right;
};

SweepGains gainsAt (double phase) noexcept
{
    constexpr auto quarterPi = juce::MathConstants<float>::pi * 0.25f;
    constexpr auto sqrt2 = juce::MathConstants<float>::sqrt2;
    const auto a = (PanSweep::sweepDepth * (float) std::sin (phase) + 1.0f) * quarterPi;
    return { std::cos (a) * sqrt2, std::sin (a) * sqrt2 };
}

// x := x (g0 + i dg) on both channels over one stretch.
QUENTA_VECTOR_KERNEL
void applyGainLines (float* left, float* right, int n, SweepGains start, SweepGains step) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const auto t = (float) i;
        left[i] *= start.left + t * step.left;
        right[i] *= start.right + t * step.right;
    }
}
} // namespace

void PanSweep::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    phaseIncrement = juce::MathConstants<double>::twoPi * sweepHz / rate;
}

void PanSweep::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (block.getNumChannels() < 2)
        return;

    active.store (true, std::memory_order_relaxed);
    depth.store (sweepDepth, std::memory_order_relaxed);

    auto* left = block.getChannelPointer (0);
    auto* right = block.getChannelPointer (1);
    const auto numSamples = (int) block.getNumSamples();
    constexpr auto twoPi = juce::MathConstants<double>::twoPi;

    auto p = phase.load (std::memory_order_relaxed);
    auto start = gainsAt (p);

    for (int done = 0; done < numSamples;)
    {
        const auto n = std::min (gainStride, numSamples - done);

        // A stretch is far shorter than a turn, so the phase wraps at most once in it.
        auto end = p + phaseIncrement * n;
        if (end > twoPi)
            end -= twoPi;

        const auto next = gainsAt (end);
        const auto span = 1.0f / (float) n;
        applyGainLines (left + done, right + done, n, start,
                        { (next.left - start.left) * span, (next.right - start.right) * span });

        p = end;
        start = next;
        done += n;
    }

    phase.store (p, std::memory_order_relaxed);
}
