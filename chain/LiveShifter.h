#pragma once

#include <functional>
#include <memory>

// A pitch shifter for live audio: it takes one block of a fixed size per
// channel and gives back one block of the same size, its pitch scaled, and its
// output trails its input by a fixed start delay. The pitch corrector relies
// on nothing else, so the library behind it can change from build to build
// and the tests can put a plain delay in its place.
class LiveShifter
{
public:
    // Option bits, with the library's own values.
    static constexpr int formantShifted = 0x00000000;
    static constexpr int formantPreserved = 0x01000000;

    virtual ~LiveShifter() = default;

    // Frequency ratio for the next block (2 is an octave up). Render thread.
    virtual void setPitchScale (double scale) noexcept = 0;

    // Consumes exactly getBlockSize() frames per channel from `input` and
    // writes as many to `output`; the two never overlap. Render thread: it
    // neither allocates nor waits.
    virtual void shift (const float* const* input, float* const* output) noexcept = 0;

    // Fixed for the shifter's life.
    virtual int getBlockSize() const noexcept = 0;

    // How many frames the output trails the input: an impulse fed at frame t
    // of the input stream comes out at frame t + getStartDelay(). Holds once
    // the shifter is warm.
    virtual int getStartDelay() const noexcept = 0;

    // Whatever the shifter must do before the render thread first calls it:
    // a library's buffers grown, its delay measured. Costly, so it is left
    // until a track corrects its pitch; a second call does nothing. Message
    // thread, while the render thread does not use the shifter.
    virtual void warmUp() {}

    // formantShifted or formantPreserved. Render thread, between shifts.
    virtual void setFormantOption (int options) noexcept = 0;

    // How many of the track's frames make one frame of what the library
    // shifts: 1, or more above the highest rate it takes.
    virtual int getRateDivisor() const noexcept { return 1; }
};

// Builds a shifter for a sample rate, a channel count and option bits.
using LiveShifterFactory = std::function<std::unique_ptr<LiveShifter> (int sampleRate, int channels, int options)>;

// The shifter this build links: the library's own live shifter where its
// headers have one, else our adapter over its real-time stretcher; above the
// highest rate the library takes, one at half the rate (or a quarter, and so
// on) behind a HalfRateShifter. Returns nothing when the library cannot make
// one (a channel count it refuses, no memory).
std::unique_ptr<LiveShifter> makeLiveShifter (int sampleRate, int channels, int options);

// A short name of the implementation makeLiveShifter builds, for reports.
const char* liveShifterImplementation() noexcept;

// The highest rate the library shifts at.
constexpr int liveShifterHighestRate = 192000;
