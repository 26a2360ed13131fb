#pragma once

#include "chain/LevelFrame.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

// Measures the track's input in one pass: smoothed level and brightness,
// peak, onsets, DC offset, and the mono mix that feeds the listening engines
// and the spectrum ring.
//
// Levels and onsets move frame by frame, frames of a fixed duration running
// on across blocks, so a host's block size, or blocks of every size one after
// another, change neither what is heard nor how fast it is followed.
class InputAnalysis
{
public:
    static constexpr int monoRingSize = 4096;

    // About 5.8 ms: fine enough to tell tempos 1 BPM apart, and 1024 frames
    // hold about 6 s, several beats at 70 BPM.
    static constexpr double frameSeconds = 0.0058;
    static constexpr int onsetHistory = 1024;

    // The smoothed level follows over this time constant. Its first reading
    // is the plain mean over as long a span from the first audible frame, so
    // no single transient stands for the track's level.
    static constexpr double levelSeconds = 1.5;

    // Resets the statistics and sizes the block buffers (message or render
    // thread, never while a block runs).
    void prepare (double sampleRate, int blockSize);

    // Returns statistics, low-pass state and peak hold to their start values.
    void resetStatistics();

    // Analyses the first two channels of the block's first `numSamples`,
    // telling `frames` of every frame it completes.
    void analyse (const juce::AudioBuffer<float>& buffer, int numSamples, LevelFrameListener* frames = nullptr);

    // The frame's length in samples and in seconds at the prepared rate
    // (seconds: any thread).
    int frameLength() const noexcept { return samplesPerFrame; }
    double onsetFrameSeconds() const noexcept { return frameDuration.load (std::memory_order_relaxed); }

    const float* blockMonoData() const noexcept { return blockMono.data(); }
    int blockMonoLength() const noexcept { return (int) blockMono.size(); }

    // Per frame: the smoothing coefficient, exp(-frame / (rate x levelSeconds)).
    double levelSmoothing = 0.0;
    // Set by the first audible frame after a reset; the rule engine reads it.
    std::atomic<bool> levelPrimed { false };
    double inputMeanSquare = 0.0;
    double inputResidualMeanSquare = 0.0;
    // Written by the render thread only; the rule engine reads it.
    std::atomic<double> inputPeakHold { 0.0 };
    float inputBrightnessState = 0.0f;
    std::atomic<float> inputRmsDb { -120.0f };
    std::atomic<float> inputPeakDb { -120.0f };
    std::atomic<float> inputBrightnessDb { 0.0f };
    std::atomic<float> inputDcOffset { 0.0f };

    // Samples written so far and the newest of them, oldest first, for the
    // message thread's spectrum (the ring is read while the render thread
    // writes it, so its cells are relaxed atomics).
    std::uint64_t monoSamplesWritten() const noexcept { return monoWritten.load (std::memory_order_acquire); }
    void copyMonoSnapshot (float* destination) const noexcept;

    std::array<std::atomic<float>, monoRingSize> monoRing {};
    int monoRingPos = 0;
    std::vector<float> blockMono = std::vector<float> (1, 0.0f);

    // The rises of the bright part's frame mean square and that mean square
    // itself, frame by frame, for the message thread's tempo detection:
    // relaxed cells like the mono ring's, in storage order.
    std::uint64_t onsetsWritten() const noexcept { return onsetCount.load (std::memory_order_acquire); }
    void copyOnsetHistory (float* rises, float* levels) const noexcept;

    std::array<std::atomic<float>, onsetHistory> onsetFlux {};
    std::array<std::atomic<float>, onsetHistory> onsetLevel {};
    std::atomic<std::uint64_t> onsetCount { 0 };
    float lastOnsetLevel = 0.0f;

private:
    void finishFrame (LevelFrameListener* frames) noexcept;

    int samplesPerFrame = 1;
    std::atomic<double> frameDuration { frameSeconds };
    // Frames in the first level's span, and how many of them have been
    // averaged (0: nothing audible yet).
    int seedSpanFrames = 1;
    int seedFrames = 0;

    // The frame under way: sums per channel and its length so far.
    double frameSquares = 0.0, frameResidualSquares = 0.0;
    int frameFill = 0;

    std::atomic<std::uint64_t> monoWritten { 0 };
};
