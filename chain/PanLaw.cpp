/*
 * Pans a stereo block in place. Each channel's gain ramps toward the constant-power gain for the
 * requested pan. prepare sets the ramp length, and reset snaps both gains back to unity.
 */
#include "chain/PanLaw.h"
#include "chain/GainRun.h"

#include <cmath>

void PanLaw::prepare (const juce::dsp::ProcessSpec& spec)
{
    // A rate of 0 or less in the spec falls back to 44.1 kHz. At that rate each 0.05 s ramp spans
    // 2205 samples.
    const auto rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    leftGain.reset (rate, 0.05);
    rightGain.reset (rate, 0.05);
    reset();
}

void PanLaw::reset() noexcept
{
    leftGain.setCurrentAndTargetValue (1.0f);
    rightGain.setCurrentAndTargetValue (1.0f);
}

void PanLaw::gainsFor (float pan, float& left, float& right) noexcept
{
    // Pan is clamped and mapped to p in 0..1. Pan 0 gives p 0.5, and both gains become sqrt2
    // sin(pi/4) = 1. Pan -1 gives left 1.414 and right 0.
    const auto p = (juce::jlimit (-1.0f, 1.0f, pan) + 1.0f) * 0.5f;
    constexpr auto halfPi = juce::MathConstants<float>::halfPi;
    left = juce::MathConstants<float>::sqrt2 * std::sin (halfPi * (1.0f - p));
    right = juce::MathConstants<float>::sqrt2 * std::sin (halfPi * p);
}

void PanLaw::process (const juce::dsp::AudioBlock<float>& block, float pan) noexcept
{
    if (block.getNumChannels() != 2)
        return;

    float left = 1.0f, right = 1.0f;
    gainsFor (pan, left, right);
    leftGain.setTargetValue (left);
    rightGain.setTargetValue (right);

    auto* l = block.getChannelPointer (0);
    auto* r = block.getChannelPointer (1);
    const auto numSamples = (int) block.getNumSamples();

    // When neither ramp is moving, each gain already equals its new target, so one flat multiply
    // per channel replaces the per-sample loop.
    if (! leftGain.isSmoothing() && ! rightGain.isSmoothing())
    {
        quenta::multiplyRun (l, left, numSamples);
        quenta::multiplyRun (r, right, numSamples);
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        l[i] *= leftGain.getNextValue();
        r[i] *= rightGain.getNextValue();
    }
}
