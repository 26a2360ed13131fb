#include "chain/CleanFades.h"

#include <algorithm>
#include <cmath>

void CleanFades::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    envelopeCoefficient = (float) std::exp (-1.0 / (rate * 0.8));
    fadeOutCoefficient = (float) std::exp (-1.0 / (rate * 1.5));
    fadeInCoefficient = (float) std::exp (-1.0 / (rate * 0.08));
}

void CleanFades::process (const juce::dsp::AudioBlock<float>& block, float mapFloorDb) noexcept
{
    if (mapFloorDb <= -90.0f)
        return;

    const auto threshold = std::pow (10.0f, (mapFloorDb + 18.0f) / 20.0f);
    const auto numChannels = (int) block.getNumChannels();
    const auto numSamples = (int) block.getNumSamples();
    const auto e = envelopeCoefficient;
    auto env = fadeEnvelope, gain = fadeGain;

    for (int i = 0; i < numSamples; ++i)
    {
        float peak = 0.0f;

        for (int ch = 0; ch < numChannels; ++ch)
            peak = std::max (peak, std::abs (block.getChannelPointer ((size_t) ch)[i]));

        env = (1.0f - e) * peak + env * e;
        const auto t = env > threshold ? 1.0f : 0.0f;
        const auto c = t <= gain ? fadeOutCoefficient : fadeInCoefficient;
        gain = t * (1.0f - c) + gain * c;

        for (int ch = 0; ch < numChannels; ++ch)
            block.getChannelPointer ((size_t) ch)[i] *= gain;
    }

    fadeEnvelope = env;
    fadeGain = gain;
}
