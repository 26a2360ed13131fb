#include "chain/GentleGate.h"

#include <algorithm>
#include <cmath>

void GentleGate::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    openCoefficient = (float) std::exp (-1.0 / (rate * 0.1));
    closeCoefficient = (float) std::exp (-1.0 / (rate * 0.2));
}

float GentleGate::thresholdFor (float mapFloorDb) noexcept
{
    if (! (mapFloorDb > -90.0f))
        return 0.0f;

    const auto db = mapFloorDb + 3.0f;
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}

void GentleGate::process (const juce::dsp::AudioBlock<float>& block, float mapFloorDb) noexcept
{
    const auto threshold = thresholdFor (mapFloorDb);
    const auto numChannels = (int) block.getNumChannels();
    const auto numSamples = (int) block.getNumSamples();
    auto gain = gateGain;

    for (int i = 0; i < numSamples; ++i)
    {
        float peak = 0.0f;

        for (int ch = 0; ch < numChannels; ++ch)
            peak = std::max (peak, std::abs (block.getChannelPointer ((size_t) ch)[i]));

        const auto t = peak > threshold ? 1.0f : 0.0f;
        const auto c = t > gain ? openCoefficient : closeCoefficient;
        gain = t * (1.0f - c) + gain * c;

        for (int ch = 0; ch < numChannels; ++ch)
            block.getChannelPointer ((size_t) ch)[i] *= gain;
    }

    gateGain = gain;
}
