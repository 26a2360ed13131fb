#include "editor/KnobGroups.h"

#include "editor/ControlStyle.h"
#include "editor/GroupPanel.h"

namespace quenta
{
KnobGroups::KnobGroups (juce::Component& window, ProcessorActions& owner) : Panel (window), processor (owner)
{
    // The group cards fill the strip's height; their outlines' smoothing
    // reaches one pixel further.
    bleed = juce::BorderSize<int> (1, 0, 1, 0);

    for (size_t k = 0; k < knobs.size(); ++k)
    {
        // Added before it is styled: the knob sets its text box up from the
        // look-and-feel it finds at that moment, the window's only once it
        // is a child. The box also takes the knob's help text then, so the
        // value under the knob explains itself like the knob.
        auto& knob = knobs[k];
        knob.setTooltip (knobSpecs[k].tooltip);
        addChildComponent (knob);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, true, 52, 14);

        auto& caption = knobCaptions[k];
        caption.setText (knobSpecs[k].caption, juce::dontSendNotification);
        caption.setTooltip (knobSpecs[k].tooltip);
        caption.setJustificationType (juce::Justification::centred);
        styleLabel (caption, theme::textDim, 11.0f);
        addChildComponent (caption);

        attachments[k] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            processor.parameters(), knobSpecs[k].parameterId, knob);
    }
    installKnobDragStarts();
}

KnobGroups::~KnobGroups() = default;

void KnobGroups::onKnobDragStart (int knobIndex)
{
    // The press itself claims the knob, before any movement, so the rule
    // engine stops moving what the user has taken in hand.
    if (const auto flag = knobSpecs[(size_t) knobIndex].dragOverride)
        processor.claimOverride (*flag);
}

void KnobGroups::installKnobDragStarts()
{
    for (size_t k = 0; k < knobs.size(); ++k)
    {
        if (knobSpecs[k].dragOverride.has_value())
            knobs[k].onDragStart = [this, k] { onKnobDragStart ((int) k); };
        else
            knobs[k].onDragStart = nullptr;
    }
}

void KnobGroups::viewChanged()
{
    for (size_t k = 0; k < knobs.size(); ++k)
    {
        const bool inEasyView = k == brightKnob || k == warmthKnob || k == panKnob || k == volumeKnob || k == easySpaceKnob;
        const bool shown = k != vocalKnob && (proView() || inEasyView);
        knobs[k].setVisible (shown);
        knobCaptions[k].setVisible (shown);
    }
}

void KnobGroups::resized()
{
    if (proView())
        layOutProGroups (contentBounds());
    else
        layOutEasyRow (contentBounds());
}

void KnobGroups::layOutProGroups (juce::Rectangle<int> row)
{
    // Each group gets a third of the width whatever its knob count, so the
    // four SPACE knobs sit in narrower cells than the three-knob groups.
    const int u = row.getWidth();
    for (size_t g = 0; g < proKnobGroups.size(); ++g)
    {
        const auto& group = proKnobGroups[g];
        const auto column = row.removeFromLeft (u / 3);
        groupAreas[g] = column.reduced (4, 0);
        auto knobArea = column.reduced (10, 0).withTrimmedTop (20);
        const int cellWidth = knobArea.getWidth() / group.count;
        for (int i = 0; i < group.count; ++i)
        {
            auto cell = knobArea.removeFromLeft (cellWidth);
            const auto k = (size_t) group.members[(size_t) i];
            knobCaptions[k].setBounds (cell.removeFromBottom (13));
            knobs[k].setBounds (cell.reduced (4, 1));
        }
    }
}

void KnobGroups::layOutEasyRow (juce::Rectangle<int> row)
{
    const int captionHeight = juce::jmin (18, row.getHeight());
    const int knobBand = row.getHeight() - captionHeight;
    const int columnWidth = row.getWidth() / 5;
    for (const auto k : { volumeKnob, panKnob, brightKnob, warmthKnob, easySpaceKnob })
    {
        const auto column = row.removeFromLeft (columnWidth);
        knobCaptions[(size_t) k].setBounds (column.getX(), column.getY() + knobBand, column.getWidth(), captionHeight);
        const int side = juce::jmax (0, juce::jmin (knobBand - 6, column.getWidth() - 30, 86));
        knobs[(size_t) k].setBounds (column.getX() + (column.getWidth() - side) / 2,
                                     column.getY() + (knobBand - side) / 2, side, side);
    }
}

void KnobGroups::paint (juce::Graphics& g)
{
    if (proView())
        for (size_t i = 0; i < proKnobGroups.size(); ++i)
            drawGroupPanel (g, groupAreas[i], proKnobGroups[i].accent, proKnobGroups[i].title);
}
} // namespace quenta
