#pragma once

#include "editor/GlowSlider.h"
#include "editor/KnobTable.h"
#include "editor/Panel.h"
#include "editor/ProcessorActions.h"

#include <array>
#include <memory>

namespace quenta
{
// The knobs: in the Pro view three titled groups side by side (LEVEL, TONE,
// SPACE), in the Easy view one row of five.
class KnobGroups : public Panel
{
public:
    KnobGroups (juce::Component& window, ProcessorActions& processor);
    ~KnobGroups() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void onKnobDragStart (int knobIndex);
    // Gives every knob but Pitch its drag-start handler; the track viewer
    // puts them back with this after showing another track.
    void installKnobDragStarts();

    static constexpr int proHeight = 94;
    static constexpr int easyHeight = 140;

    std::array<GlowSlider, numKnobs> knobs;
    std::array<juce::Label, numKnobs> knobCaptions;
    // The group cards of the Pro view, in the panel's coordinates.
    std::array<juce::Rectangle<int>, 3> groupAreas;

    // Declared after the knobs they bind, so they go first.
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, numKnobs> attachments;

private:
    void viewChanged() override;
    void layOutProGroups (juce::Rectangle<int> row);
    void layOutEasyRow (juce::Rectangle<int> row);

    ProcessorActions& processor;
};
} // namespace quenta
