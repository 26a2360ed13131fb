#pragma once

#include "chain/LiveShifter.h"

#include <array>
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
// on time: the stretcher's own alignment, measured with an impulse, plus the
// most it was seen to hold during a warm-up, plus a margin of about half its
// analysis window for pitch moves.
//
// The stretcher does not hand back exactly as many frames as it is fed: each
// change of pitch scale restarts its resampler's phase, and the frames that
// costs are lost for good (a few a second for a moving voice). Left alone,
// the sound creeps ahead of its delay until the queue runs dry. So the adapter
// keeps the balance itself: what the stretcher has been fed, less what it has
// handed back, plus the input it still waits on for its next hop, is
// constant while nothing is lost; when that count strays by more than a
// quarter of a millisecond, the stretcher runs a quarter of a percent slow or
// fast, with the pitch unchanged, until it is back. Should the stretcher
// ever fall further behind than the queue covers, the missing frames play as
// silence and as many later frames are skipped, so the count never drifts.
//
// How late the sound inside those frames is depends on the pitch scale: the
// stretcher resamples what its phase vocoder made, and at a scale of 0.5 the
// sound comes out about 20 ms later than at 1, at 2 some 15 ms earlier. The
// warm-up measures that lateness across the scales, and a short delay line
// after the queue makes up the difference to the latest, so that the sound
// leaves on one delay whatever the scale. The line's delay follows the scale
// the frames were made at, gliding at a bounded rate so that it never clicks.
//
// Every buffer is sized at construction. The warm-up drives the stretcher
// through the extreme pitch scales so that its own buffers are grown before
// the render thread first calls it, and the scales it is handed lie on a grid
// that keeps its resampler within the tables it reserved. The delays are the
// same for every stretcher of one rate, channel count and option set, so they
// are measured once for the process and the later warm-ups look them up.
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
    void warmUp() override;

    // The stretcher's balance, for tests and reports.
    struct Balance
    {
        long long fed = 0, taken = 0;

        // Frames lost (positive) or gained since the start, not yet made up.
        double drift = 0.0;

        // Whether the stretcher runs slow (1), fast (-1) or true (0) to make
        // them up, and how many times it has started to.
        int correcting = 0;
        long long corrections = 0;

        // Output frames the adapter had to play as silence.
        long long silenced = 0;
    };

    Balance getBalance() const noexcept;

private:
    // Pitch scales at which the lateness is measured: minor thirds from an
    // octave down to an octave up. Between them it is interpolated.
    static constexpr int stepsPerOctave = 4;
    static constexpr int scalePoints = 2 * stepsPerOctave + 1;

    // How the stretcher's output lines up with its input after a reset and
    // its start pad: an impulse fed at frame t (counting the pad) comes out
    // of it as frame t + alignment at scale 1, and the adapter's whole delay.
    // lateness[k]: how much later the sound comes out at the k-th scale than
    // at scale 1, in frames.
    struct Timing
    {
        int alignment = 0;
        int startDelay = 0;
        std::array<float, scalePoints> lateness {};

        // What the stretcher holds once it has settled: fed, less handed
        // back, plus the input it waits on.
        int held = 0;
    };

    void feed (const float* const* input, int frames) noexcept;
    void collect() noexcept;
    int heldNow() const noexcept;
    void keepBalance() noexcept;
    void run (const float* const* input, int frames, std::vector<float>* recording);
    void runPad (std::vector<float>* recording = nullptr);
    void growBuffers();
    Timing measure();
    void start (const Timing& timing);
    static std::array<float, scalePoints> measureLateness (int rate, int optionBits, int alignment);
    static std::array<float, scalePoints> latenessFor (int rate, int optionBits, int alignment);
    double compensationFor (double scale) const noexcept;
    void compensate (int skipped, int ready, float* const* output) noexcept;

    std::unique_ptr<RubberBand::RubberBandStretcher> stretcher;
    int sampleRate = 0;
    int numChannels = 1;
    int options = 0;
    bool warm = false;
    int startDelay = 0;
    double pitchScale = 1.0;

    // Output frames the stretcher handed over, oldest first, per channel.
    std::vector<std::vector<float>> queue;
    int queued = 0;

    // The delay each queued frame needs after the queue, by the scale the
    // stretcher made it at.
    std::vector<float> queueCompensation;

    // Frames still to skip after the queue once ran dry.
    int owed = 0;

    // The delay line after the queue: the lateness it makes up for and the
    // latest of it; the delay it applies now, the one the frame leaving the
    // queue needs, and the one the frames the stretcher makes next will need.
    std::array<float, scalePoints> lateness {};
    float latest = 0.0f;
    std::vector<std::vector<float>> line;
    int lineMask = 0, lineWrite = 0;
    double compensation = 0.0, aim = 0.0, targetCompensation = 0.0;

    std::vector<float*> queueEnds;
    std::vector<std::vector<float>> silence;
    std::vector<const float*> silencePointers;

    // Frames fed to and taken from the stretcher since its last reset.
    long long fed = 0, taken = 0;

    // Keeping the balance: what the stretcher holds when nothing is lost,
    // what it held over the last 50 ms, how far that may stray, and which way
    // the stretcher now runs to make it up.
    int heldSettled = 0;
    double heldSmoothed = 0.0, heldSmoothing = 0.0, driftTolerance = 0.0;
    int correcting = 0;
    long long corrections = 0, silenced = 0;
};
