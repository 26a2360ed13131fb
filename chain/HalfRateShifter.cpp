#include "chain/HalfRateShifter.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// The low-pass: a windowed sinc cut at a quarter of the full rate, 2 x 23 + 1
// taps under a Blackman window. It passes everything up to a fifth of the rate
// (70 kHz at 352.8 kHz) and keeps what folds or images around the quarter
// some 70 dB down, far above anything audible either way.
constexpr int halfLength = 23;
constexpr int tapCount = 2 * halfLength + 1;

std::vector<float> lowPassTaps()
{
    constexpr double pi = 3.14159265358979323846;
    std::vector<double> h ((size_t) tapCount);
    double sum = 0.0;
    for (int k = 0; k < tapCount; ++k)
    {
        const auto x = (k - halfLength) / 2.0;
        const auto sinc = x == 0.0 ? 1.0 : std::sin (pi * x) / (pi * x);
        const auto phase = 2.0 * pi * k / (tapCount - 1);
        const auto blackman = 0.42 - 0.5 * std::cos (phase) + 0.08 * std::cos (2.0 * phase);
        h[(size_t) k] = sinc * blackman;
        sum += h[(size_t) k];
    }

    std::vector<float> taps;
    for (const auto tap : h)
        taps.push_back ((float) (tap / sum));
    return taps;
}
} // namespace

HalfRateShifter::HalfRateShifter (std::unique_ptr<LiveShifter> halfRate, int channels)
    : inner (std::move (halfRate)), numChannels (std::max (1, channels)), innerBlock (std::max (1, inner->getBlockSize())),
      taps (lowPassTaps())
{
    decimatorInput.assign ((size_t) numChannels, std::vector<float> ((size_t) (tapCount - 1 + 2 * innerBlock), 0.0f));
    interpolatorInput.assign ((size_t) numChannels, std::vector<float> ((size_t) (halfLength + innerBlock), 0.0f));
    innerIn.assign ((size_t) numChannels, std::vector<float> ((size_t) innerBlock, 0.0f));
    innerOut.assign ((size_t) numChannels, std::vector<float> ((size_t) innerBlock, 0.0f));
    for (int ch = 0; ch < numChannels; ++ch)
    {
        innerInPointers.push_back (innerIn[(size_t) ch].data());
        innerOutPointers.push_back (innerOut[(size_t) ch].data());
    }
}

void HalfRateShifter::setPitchScale (double scale) noexcept
{
    inner->setPitchScale (scale);
}

void HalfRateShifter::shift (const float* const* input, float* const* output) noexcept
{
    const auto history = tapCount - 1;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        // Every other frame of the low-passed input; the filter reaches back
        // into the block before.
        auto& x = decimatorInput[(size_t) ch];
        std::copy_n (input[ch], 2 * innerBlock, x.begin() + history);
        for (int m = 0; m < innerBlock; ++m)
        {
            const auto* newest = x.data() + history + 2 * m;
            float sum = 0.0f;
            for (int k = 0; k < tapCount; ++k)
                sum += taps[(size_t) k] * newest[-k];
            innerIn[(size_t) ch][(size_t) m] = sum;
        }
        std::copy (x.end() - history, x.end(), x.begin());
    }

    inner->shift (innerInPointers.data(), innerOutPointers.data());

    for (int ch = 0; ch < numChannels; ++ch)
    {
        // The shifted frames with a zero between each two, low-passed: each
        // output frame takes the taps of its own parity, doubled to keep the
        // level the zeros halved.
        auto& z = interpolatorInput[(size_t) ch];
        std::copy (innerOut[(size_t) ch].begin(), innerOut[(size_t) ch].end(), z.begin() + halfLength);
        for (int n = 0; n < 2 * innerBlock; ++n)
        {
            float sum = 0.0f;
            for (int k = n % 2; k < tapCount; k += 2)
                sum += taps[(size_t) k] * z[(size_t) (halfLength + (n - k) / 2)];
            output[ch][n] = 2.0f * sum;
        }
        std::copy (z.end() - halfLength, z.end(), z.begin());
    }
}

int HalfRateShifter::getBlockSize() const noexcept
{
    return 2 * innerBlock;
}

int HalfRateShifter::getStartDelay() const noexcept
{
    // Each filter is centred on its middle tap: half its length at the full
    // rate, on either side of the shifter's own delay at half of it.
    return 2 * inner->getStartDelay() + 2 * halfLength;
}

void HalfRateShifter::warmUp()
{
    inner->warmUp();
}

void HalfRateShifter::setFormantOption (int options) noexcept
{
    inner->setFormantOption (options);
}

int HalfRateShifter::getRateDivisor() const noexcept
{
    return 2 * inner->getRateDivisor();
}
