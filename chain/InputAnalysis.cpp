#include "chain/InputAnalysis.h"
#include "chain/BlockSums.h"
#include "chain/VectorLanes.h"

#include "chain/Decibels.h"

#include <cmath>

void InputAnalysis::prepare (double sampleRate, int blockSize)
{
    const double blocksPerSecond = sampleRate / juce::jmax (1, blockSize);
    levelSmoothing = std::exp (-1.0 / (blocksPerSecond * 1.5));
    resetStatistics();

    for (auto& cell : onsetFlux)
        cell.store (0.0f, std::memory_order_relaxed);
    onsetCount.store (0, std::memory_order_release);
    lastBlockMeanSquare = 0.0f;
    blockMono.assign ((size_t) juce::jmax (1, blockSize), 0.0f);
    for (auto& cell : monoRing)
        cell.store (0.0f, std::memory_order_relaxed);
    monoRingPos = 0;
    monoWritten.store (0, std::memory_order_release);
    blockMeanSquare = 0.0;
}

void InputAnalysis::resetStatistics()
{
    levelPrimed.store (false, std::memory_order_relaxed);
    inputMeanSquare = 0.0;
    inputResidualMeanSquare = 0.0;
    inputPeakHold.store (0.0, std::memory_order_relaxed);
    inputBrightnessState = 0.0f;
}

QUENTA_VECTOR_KERNEL
void InputAnalysis::analyse (const juce::AudioBuffer<float>& buffer, int n)
{
    const int c = buffer.getNumChannels();
    const int used = juce::jmin (2, c);
    const float* x0 = used > 0 ? buffer.getReadPointer (0) : nullptr;
    const float* x1 = used > 1 ? buffer.getReadPointer (1) : nullptr;
    const int monoLength = (int) blockMono.size();

    // The mono mix and the sums over the chunk, four lanes wide; then the
    // brightness low-pass, the one recursion, two samples a step; then the residual's sum.
    double sumSq = 0.0, sum = 0.0, residSq = 0.0;
    double peakHold = inputPeakHold.load (std::memory_order_relaxed);
    float peak = 0.0f;
    float state = inputBrightnessState;
    constexpr int chunkSize = 256;
    alignas (32) float mono[chunkSize], residual[chunkSize];

    for (int start = 0; start < n; start += chunkSize)
    {
        const auto count = juce::jmin (chunkSize, n - start);

        if (x0 != nullptr)
        {
            quenta::ChunkSums sums;
            quenta::monoAndSums (x0 + start, x1 != nullptr ? x1 + start : nullptr, mono, count, sums);
            sumSq += (sums.squares[0] + sums.squares[1]) + (sums.squares[2] + sums.squares[3]);
            sum += (sums.values[0] + sums.values[1]) + (sums.values[2] + sums.values[3]);
            peak = juce::jmax (peak, juce::jmax (sums.peak[0], sums.peak[1]), juce::jmax (sums.peak[2], sums.peak[3]));
        }
        else
        {
            std::fill (mono, mono + count, 0.0f);
        }

        state = quenta::brightnessResidual (mono, residual, count, state);

        for (int i = 0; i < count; ++i)
            monoRing[(size_t) ((monoRingPos + start + i) & (monoRingSize - 1))].store (mono[i], std::memory_order_relaxed);

        if (start < monoLength)
            std::copy (mono, mono + juce::jmin (count, monoLength - start), blockMono.begin() + start);

        residSq += quenta::sumOfSquares (residual, count);
    }

    inputBrightnessState = state;
    monoRingPos = (int) (((unsigned) monoRingPos + (unsigned) n) & (monoRingSize - 1));
    monoWritten.fetch_add ((std::uint64_t) juce::jmax (0, n), std::memory_order_release);

    if (c <= 0 || n <= 0)
    {
        blockMeanSquare = 0.0;
        return;
    }

    const double ms = sumSq / ((double) used * n);
    const double rms = residSq / n;
    blockMeanSquare = ms;

    if (levelPrimed.load (std::memory_order_relaxed) || ms <= 1e-9)
    {
        const double a = levelSmoothing;
        inputMeanSquare = ms * (1.0 - a) + inputMeanSquare * a;
        inputResidualMeanSquare = rms * (1.0 - a) + inputResidualMeanSquare * a;
    }
    else
    {
        // The first audible block seeds the statistics instead of fading in from silence.
        inputMeanSquare = ms;
        inputResidualMeanSquare = rms;
        peakHold = peak;
        levelPrimed.store (true, std::memory_order_relaxed);
    }

    using quenta::toDb;
    inputBrightnessDb.store (toDb (std::sqrt (inputResidualMeanSquare)) - toDb (std::sqrt (inputMeanSquare)), std::memory_order_relaxed);
    peakHold = juce::jmax (peakHold, (double) peak);
    inputPeakHold.store (peakHold, std::memory_order_relaxed);
    inputRmsDb.store (toDb (std::sqrt (inputMeanSquare)), std::memory_order_relaxed);
    inputPeakDb.store (toDb (peakHold), std::memory_order_relaxed);

    const float d = (float) ms - lastBlockMeanSquare;
    lastBlockMeanSquare = (float) ms;
    const auto onsets = onsetCount.load (std::memory_order_relaxed);
    onsetFlux[(size_t) (onsets & (onsetHistory - 1))].store (juce::jmax (d, 0.0f), std::memory_order_relaxed);
    onsetCount.store (onsets + 1, std::memory_order_release);

    const float dc = inputDcOffset.load (std::memory_order_relaxed);
    inputDcOffset.store (dc + ((float) (sum / ((double) used * n)) - dc) * 0.0001f, std::memory_order_relaxed);
}

void InputAnalysis::copyMonoSnapshot (float* destination) const noexcept
{
    // The oldest sample sits where the next one will be written.
    const int start = (int) (monoWritten.load (std::memory_order_acquire) & (monoRingSize - 1));
    for (int i = 0; i < monoRingSize; ++i)
        destination[i] = monoRing[(size_t) ((start + i) & (monoRingSize - 1))].load (std::memory_order_relaxed);
}

void InputAnalysis::copyOnsetHistory (float* destination) const noexcept
{
    for (int i = 0; i < onsetHistory; ++i)
        destination[i] = onsetFlux[(size_t) i].load (std::memory_order_relaxed);
}
