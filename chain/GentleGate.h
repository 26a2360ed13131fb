#pragma once

#include "chain/VectorLanes.h"

#include <juce_dsp/juce_dsp.h>

// A soft gate 3 dB over the track's measured noise floor: opens within a
// tenth of a millisecond when the peak crosses the threshold, so a hit that
// starts from a closed gate keeps its attack, and closes over 200 ms
// otherwise.
class GentleGate
{
public:
    GentleGate() = default;

    // The time constants of the opening and the closing glides.
    static constexpr double openSeconds = 0.0001, closeSeconds = 0.2;

    void prepare (const juce::dsp::ProcessSpec& spec);

    // The gate's threshold for a noise floor: 10^((floor + 3) / 20) above a
    // floor of -90 dB, else 0 (an unknown floor keeps the gate open).
    static float thresholdFor (float mapFloorDb) noexcept;

    // Gate switched on and the song map settled.
    void process (const juce::dsp::AudioBlock<float>& block, float mapFloorDb) noexcept;

    // Every other block: the gate is open.
    void bypass() noexcept { gateGain = 1.0f; }

    float getGain() const noexcept { return gateGain; }

    // The gain's glide through one block, held in locals: `step (peak)` moves
    // it one sample on and returns it. Both glides are worked out and the
    // right one taken, so a loop of steps has no branch.
    // The values sit in vector lanes so the compares and selects stay in
    // vector registers.
    struct Glide
    {
        quenta::lanes::Float4 threshold, open, openRest, close, closeRest, gain;

        float step (float peak) noexcept
        {
            using namespace quenta::lanes;
            const auto t = select (Float4 { peak } > threshold, splat4 (1.0f), splat4 (0.0f));
            const auto opening = t * openRest + gain * open;
            const auto closing = t * closeRest + gain * close;
            gain = select (t > gain, opening, closing);
            return gain[0];
        }
    };

    Glide startGlide (float mapFloorDb) const noexcept;
    void endGlide (const Glide& glide) noexcept { gateGain = glide.gain[0]; }

private:
    float openCoefficient = 0.0f, closeCoefficient = 0.0f;
    float gateGain = 1.0f;
};
