#pragma once

#include "editor/ProcessorActions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

struct UiSnapshot;

namespace quenta
{
// A stylised spectrum under the top bar: 96 bars that follow the input level
// (the left end the low band, the right end the high band), a breathing
// accent line and sparks rising off the tallest bars. It analyses nothing
// itself; its own 33 ms timer reads the processor's status snapshot.
class SpectrumView : public juce::Component, private juce::Timer
{
public:
    explicit SpectrumView (ProcessorActions& processor);
    ~SpectrumView() override;

    void paint (juce::Graphics&) override;

    // One animation step from a status snapshot; the timer feeds it the
    // processor's. Painting then draws from the members alone.
    void step (const UiSnapshot&);

    struct Spark
    {
        float x, y;   // centre, in the view's pixels
        float vy;     // movement per step, negative upwards
        float alpha;  // 1 when born
        float size;   // diameter in pixels
    };

    static constexpr int numBins = 96;
    static constexpr size_t maxSparks = 160;
    static constexpr int seed = 24301;

    // Bar heights as fractions of the plot's height.
    std::array<float, numBins> bins;
    // Oldest first.
    std::vector<Spark> sparks;
    juce::Random rng { seed };
    // The breath line's animation time.
    float phase = 0.0f;

private:
    void timerCallback() override;

    ProcessorActions& processor;
};
} // namespace quenta
