#pragma once

#include "chain/LiveShifter.h"

#include <memory>
#include <vector>

namespace RubberBand
{
class RubberBandStretcher;
}

// The live-shifter calls over Rubber Band's real-time stretcher (the library
// before it had a live shifter of its own): pitch only, time ratio 1.
//
// The stretcher takes any number of frames and hands back however many it
// has ready, and how far its output trails its input wanders by a few hundred
// frames as it buffers (more so when the pitch moves). This adapter gives it
// one fixed block per call and hands back one fixed block from a queue that
// starts with enough silence to cover that wandering, so the block comes out
// on time and the delay stays one number: the stretcher's own alignment,
// measured with an impulse at preparation, plus the most it was seen to hold
// during a warm-up, plus a margin of about half its analysis window for pitch
// moves. Should the stretcher ever fall further behind, the missing frames
// play as silence and as many later frames are skipped, so the delay itself
// never changes.
//
// Every buffer is sized at construction, the stretcher is driven through the
// extreme pitch scales there so that its own buffers are grown before the
// render thread first calls it, and the scales it is handed lie on a grid
// that keeps its resampler within the tables it reserved.
class LiveShifterOverStretcher final : public LiveShifter
{
public:
    static constexpr int blockFrames = 256;

    LiveShifterOverStretcher (int sampleRate, int channels, int options);
    ~LiveShifterOverStretcher() override;

    void setPitchScale (double scale) noexcept override;
    void shift (const float* const* input, float* const* output) noexcept override;
    int getBlockSize() const noexcept override { return blockFrames; }
    int getStartDelay() const noexcept override { return startDelay; }
    void setFormantOption (int options) noexcept override;

private:
    void feed (const float* const* input, int frames) noexcept;
    void collect() noexcept;
    void warmUp (int sampleRate);

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    int numChannels = 1;
    int startDelay = 0;
    double pitchScale = 1.0;

    // Output frames the stretcher handed over, oldest first, per channel.
    std::vector<std::vector<float>> queue;
    int queued = 0;

    // Frames still to skip after the queue once ran dry.
    int owed = 0;

    std::vector<float*> queueEnds;
    std::vector<std::vector<float>> silence;
    std::vector<const float*> silencePointers;

    // Frames fed to and taken from the stretcher since construction.
    long long fed = 0, taken = 0;
};
