#include "chain/OutputMeters.h"
#include "chain/BlockSums.h"
#include "chain/VectorLanes.h"

#include "chain/Decibels.h"

#include <cmath>

void OutputMeters::reset()
{
    outputMeanSquare = 0.0;
    outputResidualMeanSquare = 0.0;
    outputPeak = 0.0f;
    outputBrightnessState = 0.0f;
}

QUENTA_VECTOR_KERNEL
void OutputMeters::measure (const juce::AudioBuffer<float>& buffer, int n)
{
    const int used = juce::jmin (2, buffer.getNumChannels());
    if (n <= 0)
        return;

    const float* x0 = used > 0 ? buffer.getReadPointer (0) : nullptr;
    const float* x1 = used > 1 ? buffer.getReadPointer (1) : nullptr;

    // The mono mix and the sums over the chunk, four lanes wide; then the
    // brightness low-pass, the one recursion, two samples a step; then the residual's sum.
    double sumSq = 0.0, residSq = 0.0;
    float peak = 0.0f;
    float state = outputBrightnessState;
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
            peak = juce::jmax (peak, juce::jmax (sums.peak[0], sums.peak[1]), juce::jmax (sums.peak[2], sums.peak[3]));
        }
        else
        {
            std::fill (mono, mono + count, 0.0f);
        }

        state = quenta::brightnessResidual (mono, residual, count, state);

        residSq += quenta::sumOfSquares (residual, count);
    }

    outputBrightnessState = state;

    outputMeanSquare = sumSq / ((double) juce::jmax (1, used) * n) * 0.04 + outputMeanSquare * 0.96;
    outputResidualMeanSquare = residSq / n * 0.04 + outputResidualMeanSquare * 0.96;
    outputPeak = peak > outputPeak ? peak : outputPeak * 0.999f;

    using quenta::toDb;
    const float rmsDb = toDb (std::sqrt (outputMeanSquare));
    outputCrestDb.store (toDb (outputPeak) - rmsDb, std::memory_order_relaxed);
    outputBrightnessDb.store (toDb (std::sqrt (outputResidualMeanSquare)) - rmsDb, std::memory_order_relaxed);
}
