#include "chain/VocalRider.h"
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
    // the RMS, clamped to the range's gains. Only a square root per sample.
    const auto range = s.rangeDb;
    const auto targetAmplitude = std::pow (10.0f, s.targetDb / 20.0f);
    const auto lowest = std::pow (10.0f, -range / 20.0f);
    const auto highest = std::pow (10.0f, range / 20.0f);
    const auto quietMeanSquare = std::pow (10.0f, -4.2f);
    const auto silenceGain = 1.0e-5f; // -100 dB
    const auto a = levelCoefficient, b = gainCoefficient;
    const auto channelShare = 1.0f / (float) numChannels;

    auto ms = meanSquare, target = targetGain, applied = appliedGain;

    for (int i = 0; i < numSamples; ++i)
    {
        float sum = 0.0f;

        for (int ch = 0; ch < numChannels; ++ch)
            sum += block.getChannelPointer ((size_t) ch)[i];

        const auto m = sum * channelShare;
        ms = m * m * (1.0f - a) + ms * a;
        const auto clampedMs = std::max (ms, 1.0e-12f);

        if (clampedMs <= quietMeanSquare)
        {
            target = target * 0.9999f + 0.0001f;
        }
        else
        {
            const auto g = juce::jlimit (std::min (lowest, highest), std::max (lowest, highest), targetAmplitude / std::sqrt (clampedMs));
            target = g <= silenceGain ? 0.0f : g;
        }

        applied = (1.0f - b) * target + applied * b;

        for (int ch = 0; ch < numChannels; ++ch)
            block.getChannelPointer ((size_t) ch)[i] *= applied;
    }

    meanSquare = ms;
    targetGain = target;
    appliedGain = applied;
}
