#pragma once

#include <cmath>

namespace quenta
{
// The block whose step the block-wise statistics were tuned at: 512 samples at
// 48 kHz.
inline constexpr double referenceBlockSeconds = 512.0 / 48000.0;

// A one-pole statistic updated once per block moves by the block's length in
// time, so it reads the same whatever block size or rate the host plays at:
// a block keeps keepPerReferenceBlock^(its seconds / referenceBlockSeconds)
// of the old value.
class BlockSmoothing
{
public:
    explicit BlockSmoothing (double keepPerReferenceBlock) noexcept : logKeepPerReference (std::log (keepPerReferenceBlock))
    {
        prepare (48000.0);
    }

    void prepare (double sampleRate) noexcept
    {
        const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
        logKeepPerSample = logKeepPerReference / (referenceBlockSeconds * rate);
    }

    // The share of the old value that a block of numSamples keeps.
    double keep (int numSamples) const noexcept { return std::exp (numSamples * logKeepPerSample); }

private:
    double logKeepPerReference;
    double logKeepPerSample = 0.0;
};
} // namespace quenta
