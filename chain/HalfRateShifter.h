#pragma once

#include "chain/LiveShifter.h"

#include <memory>
#include <vector>

// Runs a live shifter at half the track's rate, for rates its library
// refuses (Rubber Band's engine takes at most 192 kHz): each block is
// low-passed below a quarter of the rate and every other frame kept, the
// shifter works on those, and its output is filled back out to the full rate
// through the same low-pass. A voice has nothing up there to lose. The two
// filters are linear in phase, so the delay stays one fixed figure: twice the
// shifter's own plus the filters' two half lengths.
class HalfRateShifter final : public LiveShifter
{
public:
    // `halfRate`: a shifter made for half the track's rate.
    HalfRateShifter (std::unique_ptr<LiveShifter> halfRate, int channels);

    void setPitchScale (double scale) noexcept override;
    void shift (const float* const* input, float* const* output) noexcept override;
    int getBlockSize() const noexcept override;
    int getStartDelay() const noexcept override;
    void warmUp() override;
    void setFormantOption (int options) noexcept override;
    int getRateDivisor() const noexcept override;

private:
    std::unique_ptr<LiveShifter> inner;
    int numChannels = 1;
    int innerBlock = 1;

    // The low-pass's taps, and per channel the full-rate frames each filter
    // still needs from earlier blocks ahead of the ones it is given.
    std::vector<float> taps;
    std::vector<std::vector<float>> decimatorInput, interpolatorInput;

    std::vector<std::vector<float>> innerIn, innerOut;
    std::vector<const float*> innerInPointers;
    std::vector<float*> innerOutPointers;
};
