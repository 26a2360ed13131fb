#include "chain/OutputMeters.h"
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

    double sumSq = 0.0, residSq = 0.0;
    float peak = 0.0f;
    float state = outputBrightnessState;

    for (int i = 0; i < n; ++i)
    {
        float mono = 0.0f;
        if (x0 != nullptr)
        {
            const float a = x0[i];
            sumSq += (double) a * a;
            peak = juce::jmax (peak, std::abs (a));
            mono = a;
        }
        if (x1 != nullptr)
        {
            const float b = x1[i];
            sumSq += (double) b * b;
            peak = juce::jmax (peak, std::abs (b));
            mono = (mono + b) * 0.5f;
        }
        state += (mono - state) * 0.15f;
        const float residual = mono - state;
        residSq += (double) residual * residual;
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
