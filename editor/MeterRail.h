#pragma once

#include "editor/ProcessorActions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

struct UiSnapshot;

namespace quenta
{
// The meters beside the spectrum: the input peak as a number, and three bars
// for the input level (IN), its peak (PK) and the compressor's gain
// reduction (GR). Its own 41 ms timer reads the processor's status snapshot;
// each value rises quickly and falls slowly.
class MeterRail : public juce::Component, private juce::Timer
{
public:
    explicit MeterRail (ProcessorActions& processor);
    ~MeterRail() override;

    void paint (juce::Graphics&) override;

    // One step from a status snapshot; the timer feeds it the processor's.
    void step (const UiSnapshot&);

    // The peak readout's text: one decimal place.
    static juce::String peakText (float levelDb);

    // The smoothed input RMS (IN) and input peak (PK), in dBFS.
    std::array<float, 2> levels { -120.0f, -120.0f };
    // The smoothed gain reduction, in dB (positive).
    float gainReduction = 0.0f;
    // The instance runs the master-bus chain: the readout is its output.
    bool isMaster = false;

private:
    void timerCallback() override;

    ProcessorActions& processor;
};
} // namespace quenta
