#include "chain/LiveShifter.h"

#include "chain/HalfRateShifter.h"

#if __has_include(<rubberband/RubberBandLiveShifter.h>)
 #include "chain/LiveShifterNative.h"
 #define QUENTA_NATIVE_LIVE_SHIFTER 1
#else
 #include "chain/LiveShifterOverStretcher.h"
 #define QUENTA_NATIVE_LIVE_SHIFTER 0
#endif

#include <algorithm>
#include <utility>

// Picks the shifter this build links and turns any exception from building it into nullptr. Above
// liveShifterHighestRate it builds a shifter at half the rate, by recursion, and wraps it in a
// HalfRateShifter. The channel count and rate reach the library as at least 1.
std::unique_ptr<LiveShifter> makeLiveShifter (int sampleRate, int channels, int options)
{
    try
    {
        if (sampleRate > liveShifterHighestRate)
        {
            // Halving rounds up: 384000 gives one wrapper over 192000, and 768000 gives two.
            auto halfRate = makeLiveShifter ((sampleRate + 1) / 2, channels, options);
            // A failed inner shifter makes the whole result nullptr.
            return halfRate == nullptr ? nullptr : std::make_unique<HalfRateShifter> (std::move (halfRate), std::max (1, channels));
        }
#if QUENTA_NATIVE_LIVE_SHIFTER
        return std::make_unique<LiveShifterNative> (std::max (1, sampleRate), std::max (1, channels), options);
#else
        return std::make_unique<LiveShifterOverStretcher> (std::max (1, sampleRate), std::max (1, channels), options);
#endif
    }
    catch (...)
    {
        // Out of memory, or a rate or channel count the library refuses: no
        // shifter, and the corrector lets the audio pass.
        return nullptr;
    }
}

const char* liveShifterImplementation() noexcept
{
    // Chosen by the same macro as the build above.
    return QUENTA_NATIVE_LIVE_SHIFTER ? "Rubber Band live shifter" : "Rubber Band real-time stretcher";
}
