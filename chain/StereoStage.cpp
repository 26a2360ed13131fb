#include "chain/StereoStage.h"

#include <algorithm>

void StereoStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    sampleRate.store (rate, std::memory_order_relaxed);

    shelfHandover.discard();
    crossoverHandover.discard();

    sideHighPass.prepare (1);
    sideHighPass.setType (LinkwitzRiley4::Type::highPass);
    sideHighPass.setCoefficients (LinkwitzRiley4::coefficientsFor (monoLowsHz.load (std::memory_order_relaxed), rate));
    shelfCoefficients = shelfFor (rate, sideShelfHz.load (std::memory_order_relaxed), sideShelfDb.load (std::memory_order_relaxed));

    widthDelaySamples = (int) std::floor (0.018 * rate);
    midDelay.assign ((size_t) widthDelaySamples + 2, 0.0f);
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

void StereoStage::makeHighShelf() noexcept
{
    const auto rate = sampleRate.load (std::memory_order_relaxed);
    shelfHandover.post ({ shelfFor (rate, sideShelfHz.load (std::memory_order_relaxed), sideShelfDb.load (std::memory_order_relaxed)), rate });
}

void StereoStage::setMonoLowsHz (float hz) noexcept
{
    monoLowsHz.store (hz, std::memory_order_relaxed);
    const auto rate = sampleRate.load (std::memory_order_relaxed);
    crossoverHandover.post ({ LinkwitzRiley4::coefficientsFor (hz, rate), rate });
}

void StereoStage::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto rate = sampleRate.load (std::memory_order_relaxed);

    {
        ShelfSet shelf;
        if (shelfHandover.tryTake (shelf) && shelf.sampleRate == rate)
            shelfCoefficients = shelf.coefficients;

        CrossoverSet crossover;
        if (crossoverHandover.tryTake (crossover) && crossover.sampleRate == rate)
            sideHighPass.setCoefficients (crossover.coefficients);
    }

    if (block.getNumChannels() < 2)
        return;

    auto* left = block.getChannelPointer (0);
    auto* right = block.getChannelPointer (1);
    const auto numSamples = (int) block.getNumSamples();

    if (monoLows.load (std::memory_order_relaxed))
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto mid = (left[i] + right[i]) * 0.5f;
            const auto side = sideHighPass.processSample (0, (left[i] - right[i]) * 0.5f);
            left[i] = mid + side;
            right[i] = mid - side;
        }
    }

    if (sideShelf.load (std::memory_order_relaxed))
    {
        const auto& c = shelfCoefficients;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto mid = (left[i] + right[i]) * 0.5f;
            const auto side = shelfState.process (c, (left[i] - right[i]) * 0.5f);
            left[i] = mid + side;
            right[i] = mid - side;
        }
    }

    if (widthEnabled.load (std::memory_order_relaxed) && ! midDelay.empty())
    {
        const auto w = width.load (std::memory_order_relaxed);
        const auto delayedShare = std::max (0.0f, w - 1.0f) * 0.6f;
        const auto size = (int) midDelay.size();
        auto write = midDelayWrite;
        auto read = (write + size - widthDelaySamples) % size;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto mid = (left[i] + right[i]) * 0.5f;
            const auto delayed = midDelay[(size_t) read];
            midDelay[(size_t) write] = mid;
            const auto side = delayedShare * delayed + w * (left[i] - right[i]) * 0.5f;
            left[i] = mid + side;
            right[i] = mid - side;

            if (++write == size) write = 0;
            if (++read == size) read = 0;
        }

        midDelayWrite = write;
    }
}
