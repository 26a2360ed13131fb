/*
 * Adapts Rubber Band's live shifter to the LiveShifter interface by forwarding each call, casting
 * its sizes to int. The only translation is the option bits, mapped to the library's formant
 * flags. warmUp and getRateDivisor are not overridden, so warming up does nothing and the divisor
 * is 1.
 */
#pragma once

#include "chain/LiveShifter.h"

#include <rubberband/RubberBandLiveShifter.h>

// The live-shifter calls straight onto Rubber Band's own live shifter, which
// has exactly these calls. Included only where the library's headers have it.
class LiveShifterNative final : public LiveShifter
{
public:
    LiveShifterNative (int sampleRate, int channels, int options)
        : shifter ((size_t) sampleRate, (size_t) channels, formantBits (options))
    {
        // The shifter starts at unity scale, so its output is unshifted until the first
        // setPitchScale.
        shifter.setPitchScale (1.0);
    }

    void setPitchScale (double scale) noexcept override { shifter.setPitchScale (scale); }
    void shift (const float* const* input, float* const* output) noexcept override { shifter.shift (input, output); }
    int getBlockSize() const noexcept override { return (int) shifter.getBlockSize(); }
    int getStartDelay() const noexcept override { return (int) shifter.getStartDelay(); }
    void setFormantOption (int options) noexcept override { shifter.setFormantOption (formantBits (options)); }

private:
    static RubberBand::RubberBandLiveShifter::Options formantBits (int options)
    {
        // Only the formantPreserved bit is tested; every other bit pattern selects
        // formant-shifted.
        return (options & formantPreserved) != 0 ? RubberBand::RubberBandLiveShifter::OptionFormantPreserved
                                                 : RubberBand::RubberBandLiveShifter::OptionFormantShifted;
    }

    RubberBand::RubberBandLiveShifter shifter;
};
