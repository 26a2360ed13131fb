#pragma once

#include <juce_dsp/juce_dsp.h>

// A soft gate 3 dB over the track's measured noise floor: opens over 100 ms
// when the peak crosses the threshold, closes over 200 ms otherwise.
class GentleGate
{
public:
    GentleGate() = default;

    void prepare (const juce::dsp::ProcessSpec& spec);

    // The gate's threshold for a noise floor: 10^((floor + 3) / 20) above a
    // floor of -90 dB, else 0 (an unknown floor keeps the gate open).
    static float thresholdFor (float mapFloorDb) noexcept;

    // Gate switched on and the song map settled.
    void process (const juce::dsp::AudioBlock<float>& block, float mapFloorDb) noexcept;

    // Every other block: the gate is open.
    void bypass() noexcept { gateGain = 1.0f; }

    float getGain() const noexcept { return gateGain; }

private:
    float openCoefficient = 0.0f, closeCoefficient = 0.0f;
    float gateGain = 1.0f;
};
