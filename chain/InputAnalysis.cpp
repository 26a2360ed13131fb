#include "chain/InputAnalysis.h"
#include "chain/BlockSums.h"
#include "chain/VectorLanes.h"

#include "chain/Decibels.h"

#include <cmath>

void InputAnalysis::prepare (double sampleRate, int blockSize)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    samplesPerFrame = juce::jmax (1, (int) std::lround (rate * frameSeconds));
    const double frame = samplesPerFrame / rate;
    frameDuration.store (frame, std::memory_order_relaxed);
    levelSmoothing = std::exp (-frame / levelSeconds);
    seedSpanFrames = juce::jmax (1, (int) std::lround (levelSeconds / frame));
    resetStatistics();

    for (auto& cell : onsetFlux)
        cell.store (0.0f, std::memory_order_relaxed);
    for (auto& cell : onsetLevel)
        cell.store (0.0f, std::memory_order_relaxed);
    onsetCount.store (0, std::memory_order_release);
    lastOnsetLevel = 0.0f;
    blockMono.assign ((size_t) juce::jmax (1, blockSize), 0.0f);
    for (auto& cell : monoRing)
        cell.store (0.0f, std::memory_order_relaxed);
    monoRingPos = 0;
    monoWritten.store (0, std::memory_order_release);
    frameSquares = frameResidualSquares = 0.0;
    frameFill = 0;
}

void InputAnalysis::resetStatistics()
{
    levelPrimed.store (false, std::memory_order_relaxed);
    seedFrames = 0;
    inputMeanSquare = 0.0;
    inputResidualMeanSquare = 0.0;
    inputPeakHold.store (0.0, std::memory_order_relaxed);
    inputBrightnessState = 0.0f;
}

QUENTA_VECTOR_KERNEL
void InputAnalysis::analyse (const juce::AudioBuffer<float>& buffer, int n, LevelFrameListener* frames)
{
    const int c = buffer.getNumChannels();
    const int used = juce::jmin (2, c);
    const float* x0 = used > 0 ? buffer.getReadPointer (0) : nullptr;
    const float* x1 = used > 1 ? buffer.getReadPointer (1) : nullptr;
    const int monoLength = (int) blockMono.size();
    const bool measured = c > 0 && n > 0;

    double sum = 0.0;
    float peak = 0.0f;
    float state = inputBrightnessState;
    alignas (32) float mono[quenta::measureChunkSize];

    // Chunks end where frames end, so each frame's sums are its own.
    for (int start = 0; start < n;)
    {
        const auto count = juce::jmin (quenta::measureChunkSize, n - start, samplesPerFrame - frameFill);
        const auto chunk = quenta::measureChunk (x0 != nullptr ? x0 + start : nullptr, x1 != nullptr ? x1 + start : nullptr,
                                                 mono, count, state);
        sum += chunk.values;
        peak = juce::jmax (peak, chunk.peak);

        for (int i = 0; i < count; ++i)
            monoRing[(size_t) ((monoRingPos + start + i) & (monoRingSize - 1))].store (mono[i], std::memory_order_relaxed);
        if (start < monoLength)
            std::copy (mono, mono + juce::jmin (count, monoLength - start), blockMono.begin() + start);

        if (measured)
        {
            frameSquares += chunk.squares / used;
            frameResidualSquares += chunk.residualSquares;
            frameFill += count;
            if (frameFill >= samplesPerFrame)
                finishFrame (frames);
        }
        start += count;
    }

    inputBrightnessState = state;
    monoRingPos = (int) (((unsigned) monoRingPos + (unsigned) n) & (monoRingSize - 1));
    monoWritten.fetch_add ((std::uint64_t) juce::jmax (0, n), std::memory_order_release);

    if (! measured)
        return;

    const double peakHold = juce::jmax (inputPeakHold.load (std::memory_order_relaxed), (double) peak);
    inputPeakHold.store (peakHold, std::memory_order_relaxed);
    inputPeakDb.store (quenta::toDb (peakHold), std::memory_order_relaxed);

    const float dc = inputDcOffset.load (std::memory_order_relaxed);
    inputDcOffset.store (dc + ((float) (sum / ((double) used * n)) - dc) * 0.0001f, std::memory_order_relaxed);
}

void InputAnalysis::finishFrame (LevelFrameListener* frames) noexcept
{
    const double ms = frameSquares / samplesPerFrame;
    const double brightMs = frameResidualSquares / samplesPerFrame;
    frameSquares = frameResidualSquares = 0.0;
    frameFill = 0;

    // The first audible frame starts the level's first span, over which it is
    // the plain mean of what was heard; from then on it follows one-pole.
    // (A first level read from one short stretch would be a transient's, and
    // the song map keeps the loudest level it sees.)
    if (seedFrames == 0 && ms > 1e-9)
    {
        levelPrimed.store (true, std::memory_order_relaxed);
        seedFrames = 1;
        inputMeanSquare = ms;
        inputResidualMeanSquare = brightMs;
    }
    else if (seedFrames > 0 && seedFrames < seedSpanFrames)
    {
        ++seedFrames;
        inputMeanSquare += (ms - inputMeanSquare) / seedFrames;
        inputResidualMeanSquare += (brightMs - inputResidualMeanSquare) / seedFrames;
    }
    else
    {
        const double a = levelSmoothing;
        inputMeanSquare = ms * (1.0 - a) + inputMeanSquare * a;
        inputResidualMeanSquare = brightMs * (1.0 - a) + inputResidualMeanSquare * a;
    }

    using quenta::toDb;
    inputBrightnessDb.store (toDb (std::sqrt (inputResidualMeanSquare)) - toDb (std::sqrt (inputMeanSquare)), std::memory_order_relaxed);
    inputRmsDb.store (toDb (std::sqrt (inputMeanSquare)), std::memory_order_relaxed);

    if (frames != nullptr)
        frames->levelFrame ({ ms, inputMeanSquare, seedFrames >= seedSpanFrames });

    // Onsets are the rises of the bright part of the frame (what the
    // brightness low-pass leaves). The full mean square of a held low note or
    // chord ripples from frame to frame with the beating of its partials,
    // periodically and as strongly as a drum hit lifts it, and in a mix that
    // ripple outvotes the drums; above the low-pass the sustained parts are
    // steady and the hits stand out.
    const auto level = (float) brightMs;
    const float d = level - lastOnsetLevel;
    lastOnsetLevel = level;
    const auto onsets = onsetCount.load (std::memory_order_relaxed);
    const auto cell = (size_t) (onsets & (onsetHistory - 1));
    onsetFlux[cell].store (juce::jmax (d, 0.0f), std::memory_order_relaxed);
    onsetLevel[cell].store (level, std::memory_order_relaxed);
    onsetCount.store (onsets + 1, std::memory_order_release);
}

void InputAnalysis::copyMonoSnapshot (float* destination) const noexcept
{
    // The oldest sample sits where the next one will be written.
    const int start = (int) (monoWritten.load (std::memory_order_acquire) & (monoRingSize - 1));
    for (int i = 0; i < monoRingSize; ++i)
        destination[i] = monoRing[(size_t) ((start + i) & (monoRingSize - 1))].load (std::memory_order_relaxed);
}

void InputAnalysis::copyOnsetHistory (float* rises, float* levels) const noexcept
{
    for (int i = 0; i < onsetHistory; ++i)
    {
        rises[i] = onsetFlux[(size_t) i].load (std::memory_order_relaxed);
        levels[i] = onsetLevel[(size_t) i].load (std::memory_order_relaxed);
    }
}
