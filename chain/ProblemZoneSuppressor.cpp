#include "chain/ProblemZoneSuppressor.h"

#include <algorithm>
#include <cmath>

void ProblemZoneSuppressor::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;

    attack = 1.0 - std::exp (-1.0 / (rate * 0.005));
    release = 1.0 - std::exp (-1.0 / (rate * 0.05));
    cutSmoothing = 1.0 - std::exp (-1.0 / (rate * 0.01));

    for (size_t b = 0; b < bands.size(); ++b)
    {
        auto& band = bands[b];
        // Kept under Nyquist so a low host rate cannot turn a band inside out.
        const auto frequency = std::min (bandFrequencies[b], 0.45 * rate);
        const auto omega = 2.0 * juce::MathConstants<double>::pi * frequency / rate;
        band.cosOmega = std::cos (omega);
        band.alpha = std::sin (omega) / 8.0; // Q 4

        const auto norm = 1.0 / (1.0 + band.alpha);
        band.detector = { band.alpha * norm, 0.0, -band.alpha * norm, -2.0 * band.cosOmega * norm, (1.0 - band.alpha) * norm };
    }

    scratch.setSize (1, std::max (1, (int) spec.maximumBlockSize));
    reset();
}

void ProblemZoneSuppressor::reset() noexcept
{
    for (auto& band : bands)
    {
        band.detectorState = {};
        band.cut = {};
        band.cutStates = {};
        band.bandEnvelope = band.fullEnvelope = 0.0;
        band.smoothedCutDb = band.appliedCutDb = 0.0;
    }

    scratch.clear();
}

ProblemZoneSuppressor::Biquad ProblemZoneSuppressor::bellCut (const Band& band, double cutDb) noexcept
{
    const auto A = std::pow (10.0, -cutDb / 40.0);
    const auto norm = 1.0 / (1.0 + band.alpha / A);
    const auto b1 = -2.0 * band.cosOmega * norm;
    return { (1.0 + band.alpha * A) * norm, b1, (1.0 - band.alpha * A) * norm, b1, (1.0 - band.alpha / A) * norm };
}

void ProblemZoneSuppressor::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto strength = amount.load (std::memory_order_relaxed);
    const auto numChannels = (int) block.getNumChannels();

    if (! (strength > 0.001f) || numChannels < 1 || numChannels > 2)
        return;

    // A block longer than prepared runs in slices of the scratch buffer; all
    // state moves sample by sample, so the result is the same.
    const auto numSamples = (int) block.getNumSamples();
    const auto capacity = scratch.getNumSamples();

    for (int start = 0; start < numSamples; start += capacity)
        processSlice (block, start, std::min (capacity, numSamples - start), strength);
}

void ProblemZoneSuppressor::processSlice (const juce::dsp::AudioBlock<float>& block, int start, int count, float strength) noexcept
{
    const auto numChannels = (int) block.getNumChannels();
    auto* mono = scratch.getWritePointer (0);

    juce::FloatVectorOperations::copy (mono, block.getChannelPointer (0) + start, count);

    if (numChannels == 2)
    {
        juce::FloatVectorOperations::add (mono, block.getChannelPointer (1) + start, count);
        juce::FloatVectorOperations::multiply (mono, 0.5f, count);
    }

    float* channels[2] = { block.getChannelPointer (0) + start, numChannels > 1 ? block.getChannelPointer (1) + start : nullptr };

    // The cut is 0 while the band-to-full ratio is at most -8 dB and 6 dB from
    // the ratio where rel x strength reaches 6; the logarithm is needed only between.
    const auto noCutRatio = std::pow (10.0, -8.0 / 20.0);
    const auto fullCutRatio = std::pow (10.0, (6.0 / strength - 8.0) / 20.0);

    for (auto& band : bands)
    {
        auto bandEnv = band.bandEnvelope, fullEnv = band.fullEnvelope;
        auto smoothed = band.smoothedCutDb;

        for (int i = 0; i < count; ++i)
        {
            const auto m = (double) mono[i];
            const auto d = std::abs (band.detectorState.process (band.detector, m));
            bandEnv += (d - bandEnv) * (d > bandEnv ? attack : release);

            const auto level = std::abs (m);
            fullEnv += (level - fullEnv) * (level > fullEnv ? attack : release);

            const auto ratio = (bandEnv + 1.0e-9) / (fullEnv + 1.0e-9);
            const auto cut = ratio <= noCutRatio ? 0.0
                           : ratio >= fullCutRatio ? 6.0
                           : std::min ((20.0 * std::log10 (ratio) + 8.0) * strength, 6.0);
            smoothed += (cut - smoothed) * cutSmoothing;

            if (std::abs (smoothed - band.appliedCutDb) > 0.03)
            {
                band.cut = bellCut (band, smoothed);
                band.appliedCutDb = smoothed;
            }

            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] = (float) band.cutStates[(size_t) ch].process (band.cut, (double) channels[ch][i]);
        }

        band.bandEnvelope = bandEnv;
        band.fullEnvelope = fullEnv;
        band.smoothedCutDb = smoothed;
    }
}
