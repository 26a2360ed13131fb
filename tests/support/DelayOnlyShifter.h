#pragma once

#include "chain/LiveShifter.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace quenta::test
{
// What the tests see of the shifters a factory made: the last calls.
struct ShifterProbe
{
    int made = 0;
    int sampleRate = 0, channels = 0, options = -1;
    double lastScale = 0.0;
    int scaleCalls = 0;
    int lastFormantOption = -1;
    int formantCalls = 0;
    int shifts = 0;
    int warmUps = 0;
};

// A live shifter that only delays: each channel comes out `delay` frames
// late and at its own pitch, so the corrector's detection, FIFOs and delay can
// be tested without the library.
class DelayOnlyShifter final : public LiveShifter
{
public:
    DelayOnlyShifter (int channels, int block, int delay, ShifterProbe& p)
        : blockSize (block), startDelay (delay), probe (p),
          lines ((size_t) channels, std::vector<float> ((size_t) std::max (1, delay), 0.0f))
    {
    }

    void setPitchScale (double scale) noexcept override
    {
        probe.lastScale = scale;
        ++probe.scaleCalls;
    }

    void shift (const float* const* input, float* const* output) noexcept override
    {
        ++probe.shifts;
        const auto start = position;

        for (size_t ch = 0; ch < lines.size(); ++ch)
        {
            auto& line = lines[ch];
            auto at = start;

            for (int i = 0; i < blockSize; ++i)
            {
                if (startDelay == 0)
                {
                    output[ch][i] = input[ch][i];
                    continue;
                }

                output[ch][i] = line[(size_t) at];
                line[(size_t) at] = input[ch][i];
                at = (at + 1) % startDelay;
            }

            position = at;
        }
    }

    int getBlockSize() const noexcept override { return blockSize; }
    int getStartDelay() const noexcept override { return startDelay; }
    void warmUp() override { ++probe.warmUps; }

    void setFormantOption (int options) noexcept override
    {
        probe.lastFormantOption = options;
        ++probe.formantCalls;
    }

    // A factory of delay-only shifters that report to `probe`.
    static LiveShifterFactory factory (ShifterProbe& probe, int block = 256, int delay = 100)
    {
        return [&probe, block, delay] (int sampleRate, int channels, int options) -> std::unique_ptr<LiveShifter> {
            ++probe.made;
            probe.sampleRate = sampleRate;
            probe.channels = channels;
            probe.options = options;
            return std::make_unique<DelayOnlyShifter> (channels, block, delay, probe);
        };
    }

private:
    int blockSize, startDelay;
    ShifterProbe& probe;
    std::vector<std::vector<float>> lines;
    int position = 0;
};
} // namespace quenta::test
