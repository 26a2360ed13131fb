#include "chain/VocalRider.h"
#include "chain/OnePoleRun.h"
#include "chain/VectorLanes.h"

#include <algorithm>
#include <cmath>

void VocalRider::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    levelCoefficient = (float) std::exp (-1.0 / (rate * 0.25));
    gainCoefficient = (float) std::exp (-1.0 / (rate * 0.8));
    reset();
}

void VocalRider::reset() noexcept
{
    meanSquare = 1.0e-6f;
    targetGain = 1.0f;
    appliedGain = 1.0f;
}

namespace
{
// The target gain of each sample from its mean square: the target amplitude
// over the RMS within the range's gains (0 at -100 dB), or -1 where the level
// is -42 dB or less and the target drifts back to unity instead.
QUENTA_VECTOR_KERNEL
void targetGains (const float* meanSquares, float* gains, int n, float targetAmplitude, float lowest, float highest) noexcept
{
    const auto quietMeanSquare = std::pow (10.0f, -4.2f);
    const auto silenceGain = 1.0e-5f; // -100 dB

    for (int i = 0; i < n; ++i)
    {
        const auto ms = std::max (meanSquares[i], 1.0e-12f);
        const auto g = std::min (std::max (targetAmplitude / std::sqrt (ms), lowest), highest);
        gains[i] = ms <= quietMeanSquare ? -1.0f : (g <= silenceGain ? 0.0f : g);
    }
}
} // namespace

QUENTA_VECTOR_KERNEL
void VocalRider::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto& s = settings.take();

    if (! s.enabled)
        return;

    const auto numChannels = (int) block.getNumChannels();
    const auto numSamples = (int) block.getNumSamples();

    if (numChannels == 0)
        return;

    // In linear terms: level <= -42 dB is a mean square <= 10^-4.2, and
    // 10^(clamp(target - level, -range, range) / 20) is the target amplitude over
    // the RMS, clamped to the range's gains. The two recursions (the mean
    // square, then the target and applied gains) run sample by sample; the
    // mono mix, the square roots and divisions, and the gains run over a chunk.
    const auto range = s.rangeDb;
    const auto targetAmplitude = std::pow (10.0f, s.targetDb / 20.0f);
    const auto lowest = std::pow (10.0f, -range / 20.0f);
    const auto highest = std::pow (10.0f, range / 20.0f);
    const auto a = levelCoefficient, b = gainCoefficient;
    const auto channelShare = 1.0f / (float) numChannels;

    constexpr int chunkSize = 256;
    alignas (32) float values[chunkSize], gains[chunkSize];
    auto ms = meanSquare;
    auto target = quenta::lanes::splat4 (targetGain), applied = quenta::lanes::splat4 (appliedGain);
    const auto keep = quenta::lanes::splat4 (0.9999f), drift = quenta::lanes::splat4 (0.0001f);
    const auto follow = quenta::lanes::splat4 (b), rest = quenta::lanes::splat4 (1.0f - b);

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto n = std::min (chunkSize, numSamples - start);
        const auto* first = block.getChannelPointer (0) + start;

        for (int i = 0; i < n; ++i)
            values[i] = first[i];

        for (int ch = 1; ch < numChannels; ++ch)
        {
            const auto* x = block.getChannelPointer ((size_t) ch) + start;

            for (int i = 0; i < n; ++i)
                values[i] += x[i];
        }

        // Each sample's new term m^2 (1 - a) first, then the recursion
        // ms := term + ms a over them.
        for (int i = 0; i < n; ++i)
        {
            const auto m = values[i] * channelShare;
            values[i] = m * m * (1.0f - a);
        }

        ms = quenta::runOnePole (values, n, ms, a);

        targetGains (values, gains, n, targetAmplitude, std::min (lowest, highest), std::max (lowest, highest));

        for (int i = 0; i < n; ++i)
        {
            const auto g = quenta::lanes::splat4 (gains[i]);
            target = quenta::lanes::select (g < quenta::lanes::splat4 (0.0f), target * keep + drift, g);
            applied = applied * follow + quenta::lanes::opaque (rest * target);
            gains[i] = applied[0];
        }

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* x = block.getChannelPointer ((size_t) ch) + start;

            for (int i = 0; i < n; ++i)
                x[i] *= gains[i];
        }
    }

    meanSquare = ms;
    targetGain = target[0];
    appliedGain = applied[0];
}
