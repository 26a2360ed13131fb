#include "chain/TransientShaper.h"
#include "chain/BlockPeaks.h"

#include "chain/FastMath.h"
#include "chain/VectorLanes.h"

#include <algorithm>
#include <cmath>

void TransientShaper::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    fastRise = (float) std::exp (-1.0 / (rate * 0.0005));
    fastFall = (float) std::exp (-1.0 / (rate * 0.01));
    slowRise = (float) std::exp (-1.0 / (rate * 0.015));
    slowFall = (float) std::exp (-1.0 / (rate * 0.08));
    reset();
}

void TransientShaper::reset() noexcept
{
    fastEnvelope = slowEnvelope = 0.0f;
}

namespace
{
// t := clamp((fast - slow) / slow, 0, 1) while slow > 1e-6, else 0; gain := exp(k t).
QUENTA_VECTOR_KERNEL
void transientGains (const float* fasts, const float* slows, float* gains, int n, float k) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const auto f = fasts[i], sl = slows[i];
        const auto ratio = (f - sl) / sl;
        const auto t = sl > 1.0e-6f ? (ratio < 0.0f ? 0.0f : (ratio > 1.0f ? 1.0f : ratio)) : 0.0f;
        gains[i] = quenta::fastmath::exp (k * t);
    }
}
} // namespace

QUENTA_VECTOR_KERNEL
void TransientShaper::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto& s = settings.take();

    if (! s.enabled)
        return;

    const auto numChannels = (int) block.getNumChannels();
    const auto numSamples = (int) block.getNumSamples();

    // 10^((amount / 100 x 12 x t) / 20) = exp(k t).
    const auto k = s.amountPercent / 100.0f * 12.0f / 20.0f * 2.302585093f;

    // env += (peak - env) x (1 - c), c the rising coefficient while the peak is
    // above the envelope: rising is the faster, so (1 - c) is then the larger
    // and the move is the larger of the two products, with no branch. The fast
    // and the slow envelope are two lanes of one vector, each rounded as the
    // plain form rounds it: a multiply-add here (env x c + peak x (1 - c))
    // rounds differently with and without fused multiply-adds, and the
    // transient measure, a ratio of the two, magnifies that.
    using namespace quenta::lanes;
    // (Lanes 2 and 3 repeat 0 and 1 and go unused.)
    const Float4 up { 1.0f - fastRise, 1.0f - slowRise, 1.0f - fastRise, 1.0f - slowRise };
    const Float4 down { 1.0f - fastFall, 1.0f - slowFall, 1.0f - fastFall, 1.0f - slowFall };
    jassert (up[0] >= down[0] && up[1] >= down[1]);

    constexpr int chunkSize = 256;
    alignas (16) float peaks[chunkSize], fasts[chunkSize], gains[chunkSize];
    Float4 env { fastEnvelope, slowEnvelope, fastEnvelope, slowEnvelope };

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto n = std::min (chunkSize, numSamples - start);
        quenta::peaksAcrossChannels (block, start, n, peaks);

        // The two envelopes, sample by sample (the slow one kept in `peaks`);
        // the transient measure and its gain then run over the chunk.
        for (int i = 0; i < n; ++i)
        {
            const auto peak = splat4 (peaks[i]);
            const auto delta = peak - env;
            env = env + max (delta * up, delta * down);
            fasts[i] = env[0];
            peaks[i] = env[1];
        }

        transientGains (fasts, peaks, gains, n, k);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* x = block.getChannelPointer ((size_t) ch) + start;

            for (int i = 0; i < n; ++i)
                x[i] *= gains[i];
        }
    }

    fastEnvelope = env[0];
    slowEnvelope = env[1];
}
