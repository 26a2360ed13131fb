#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>

// The slow automatic left-right glide (0.15 Hz, depth 0.6) of a stereo track.
// The rule engine reads the phase and depth to mirror the glide on the pan knob.
class PanSweep
{
public:
    static constexpr float sweepDepth = 0.6f;
    static constexpr double sweepHz = 0.15;

    PanSweep() = default;

    // The phase survives preparation; only the rate is taken.
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Sweep switched on: marks the sweep active and glides channels 0 and 1.
    // Blocks with fewer than two channels pass unchanged.
    void process (const juce::dsp::AudioBlock<float>& block) noexcept;

    // Sweep switched off: the phase keeps its value.
    void deactivate() noexcept { active.store (false, std::memory_order_relaxed); }

    // Read by the rule engine (trimPan := 100 x depth x sin(phase) while active);
    // its neutral step writes active off and depth 0.
    std::atomic<double> phase { 0.0 }; // radians
    std::atomic<bool> active { false };
    std::atomic<float> depth { 0.3f };

private:
    double phaseIncrement = 2.0 * 3.14159265358979323846 * sweepHz / 44100.0;
};
