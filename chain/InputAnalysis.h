#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

// Measures each block of the track's input in one pass: smoothed level and
// brightness, peak, onsets, DC offset, and the mono mix that feeds the
// listening engines and the spectrum ring.
class InputAnalysis
{
public:
    static constexpr int monoRingSize = 4096;
    static constexpr int onsetHistory = 512;

    // Sizes the block buffers (message or render thread, never while a
    // block runs). The levels heard so far stay: a host prepares again in
    // the middle of a song when the device or the buffer changes, and the
    // track's level must not be learnt again from the block it resumes with.
    void prepare (double sampleRate, int blockSize);

    // Returns statistics, low-pass state and peak hold to their start values.
    void resetStatistics();

    // Analyses the first two channels of the block's first `numSamples`.
    void analyse (const juce::AudioBuffer<float>& buffer, int numSamples);

    // Raw mean square of the last analysed block over its first two channels.
    double lastBlockRawMeanSquare() const noexcept { return blockMeanSquare; }

    const float* blockMonoData() const noexcept { return blockMono.data(); }
    int blockMonoLength() const noexcept { return (int) blockMono.size(); }

    double levelSmoothing = 0.0;
    // Set by the first audible block after a reset; the rule engine reads it.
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

    // The rises of the bright part's block mean square and that mean square
    // itself, block by block, for the message thread's tempo detection:
    // relaxed cells like the mono ring's, in storage order.
    std::uint64_t onsetsWritten() const noexcept { return onsetCount.load (std::memory_order_acquire); }
    void copyOnsetHistory (float* rises, float* levels) const noexcept;

    std::array<std::atomic<float>, onsetHistory> onsetFlux {};
    std::array<std::atomic<float>, onsetHistory> onsetLevel {};
    std::atomic<std::uint64_t> onsetCount { 0 };
    float lastOnsetLevel = 0.0f;

private:
    double blockMeanSquare = 0.0;
    std::atomic<std::uint64_t> monoWritten { 0 };
};
