#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

// Constant-power panning of a stereo pair, unity at the centre, with both
// channel gains ramped linearly over 50 ms.
class PanLaw
{
public:
    PanLaw() = default;

    // Gains start at the centre (unity).
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // pan -1 (left) .. +1 (right); acts on blocks of exactly two channels.
    void process (const juce::dsp::AudioBlock<float>& block, float pan) noexcept;

    // left = sqrt2 sin(pi/2 (1 - p)), right = sqrt2 sin(pi/2 p), p = (pan + 1) / 2.
    static void gainsFor (float pan, float& left, float& right) noexcept;

private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> leftGain { 1.0f }, rightGain { 1.0f };
};
