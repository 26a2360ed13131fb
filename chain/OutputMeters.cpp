/*
 * Measures the first two channels of each output block in chunks, smoothing mean square, residual
 * mean square and peak across blocks, and publishes crest and brightness as dB relative to the
 * smoothed RMS.
 */
#include "chain/OutputMeters.h"
#include "chain/BlockSums.h"
#include "chain/VectorLanes.h"

#include "chain/Decibels.h"

#include <cmath>

void OutputMeters::prepare (double sampleRate) noexcept
{
    levelSmoothing.prepare (sampleRate);
    peakSmoothing.prepare (sampleRate);
    brightnessLowPass = quenta::BrightnessLowPass::at (sampleRate);
}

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
    // At most two channels; a missing channel reaches `measureChunk` as a null pointer.
    const int used = juce::jmin (2, buffer.getNumChannels());
    if (n <= 0)
        return;

    const float* x0 = used > 0 ? buffer.getReadPointer (0) : nullptr;
    const float* x1 = used > 1 ? buffer.getReadPointer (1) : nullptr;

    double sumSq = 0.0, residSq = 0.0;
    float peak = 0.0f;
    // The brightness low-pass state carries across chunks and blocks, so the filter runs unbroken
    // from one block to the next.
    float state = outputBrightnessState;
    alignas (32) float mono[quenta::measureChunkSize];

    // Chunks of `measureChunkSize`; the last one takes whatever remains of `n`.
    for (int start = 0; start < n; start += quenta::measureChunkSize)
    {
        const auto count = juce::jmin (quenta::measureChunkSize, n - start);
        const auto chunk = quenta::measureChunk (x0 != nullptr ? x0 + start : nullptr, x1 != nullptr ? x1 + start : nullptr,
                                                 mono, count, state, brightnessLowPass);
        sumSq += chunk.squares;
        residSq += chunk.residualSquares;
        peak = juce::jmax (peak, chunk.peak);
    }

    outputBrightnessState = state;

    // `keep` is the share of the old value that survives a block of `n` samples; the block's mean
    // takes the rest.
    const double keep = levelSmoothing.keep (n);
    // Divides by channels times samples, e.g. 1024 for a 512-sample stereo block; `jmax(1, used)`
    // stops the divisor falling to zero. The residual below is divided by frames alone.
    outputMeanSquare = sumSq / ((double) juce::jmax (1, used) * n) * (1.0 - keep) + outputMeanSquare * keep;
    outputResidualMeanSquare = residSq / n * (1.0 - keep) + outputResidualMeanSquare * keep;
    // The peak jumps up at once and otherwise decays by the peak smoothing's `keep` for the block.
    outputPeak = peak > outputPeak ? peak : outputPeak * (float) peakSmoothing.keep (n);

    using quenta::toDb;
    // Crest is peak dB minus RMS dB, and brightness is residual RMS dB minus RMS dB; both are
    // stored relaxed for readers on other threads.
    const float rmsDb = toDb (std::sqrt (outputMeanSquare));
    outputCrestDb.store (toDb (outputPeak) - rmsDb, std::memory_order_relaxed);
    outputBrightnessDb.store (toDb (std::sqrt (outputResidualMeanSquare)) - rmsDb, std::memory_order_relaxed);
}
