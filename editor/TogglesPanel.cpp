/*
 * Owns fifteen toggles, each tied to its parameter through a button attachment. The order of the
 * bindings table sets both the child order and the attachment slots. Every control starts hidden.
 * viewChanged shows the Pro-only set, and showSnapshot keeps the group-bus toggle in step with the
 * master-bus state. resized lays out the use row in sixths of what the label leaves and the pro
 * grid in quarters of the full width, and paint draws the card only in the Pro view.
 */
#include "editor/TogglesPanel.h"

#include "chain/ParameterIds.h"
#include "editor/GroupPanel.h"
#include "editor/ThemePalette.h"
#include "editor/Tooltips.h"
#include "processor/UiSnapshot.h"

namespace quenta
{
TogglesPanel::TogglesPanel (juce::Component& window, ProcessorActions& owner)
    : Panel (window),
      bindings { {
          { &pitchToggle, ParamId::pitch, tooltips::pitchToggle },
          { &pitchModeToggle, ParamId::pitchMode, tooltips::pitchModeToggle },
          { &cleanVocalToggle, ParamId::cleanVocal, tooltips::cleanVocalToggle },
          { &autoEqToggle, ParamId::autoEq, tooltips::autoEqToggle },
          { &autoCompToggle, ParamId::autoComp, tooltips::autoCompToggle },
          { &autoSatToggle, ParamId::autoSat, tooltips::autoSatToggle },
          { &autoPanToggle, ParamId::autoPan, tooltips::autoPanToggle },
          { &autoSendsToggle, ParamId::autoSends, tooltips::autoSendsToggle },
          { &riderToggle, ParamId::rider, tooltips::riderToggle },
          { &autoCorrectToggle, ParamId::autoCorrect, tooltips::autoCorrectToggle },
          { &advParallelToggle, ParamId::advParallel, tooltips::advParallelToggle },
          { &advGlueToggle, ParamId::advGlue, tooltips::advGlueToggle },
          { &autoRideOnToggle, ParamId::autoRideOn, tooltips::autoRideOnToggle },
          { &polarityFlipToggle, ParamId::polarityFlip, tooltips::polarityFlipToggle },
          { &gentleGateToggle, ParamId::gentleGate, tooltips::gentleGateToggle },
      } },
      processor (owner)
{
    // The card reaches past the rows (8 on either side, 4 above, 2 below),
    // and its outline's smoothing one pixel further.
    bleed = { 4 + 1, 8 + 1, 2 + 1, 8 + 1 };

    for (const auto& [toggle, id, tooltip] : bindings)
    {
        toggle->setTooltip (tooltip);
        // addChildComponent leaves each control hidden until viewChanged runs. proLabel is added
        // straight after Flip, so it takes its place in the child order there.
        addChildComponent (*toggle);
        if (toggle == &polarityFlipToggle)
            addChildComponent (proLabel);
    }
    // attachments[i] always belongs to bindings[i]; attachmentOf depends on this.
    for (size_t i = 0; i < bindings.size(); ++i)
        attachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
            processor.parameters(), bindings[i].parameterId, *bindings[i].toggle);

    useLabel.setColour (juce::Label::textColourId, theme::textDim);
    addChildComponent (useLabel);
}

TogglesPanel::~TogglesPanel() = default;

std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>& TogglesPanel::attachmentOf (const juce::Button& toggle)
{
    size_t i = 0;
    // The search stops at the last slot at most, so the index never runs past the array.
    while (i + 1 < bindings.size() && bindings[i].toggle != &toggle)
        ++i;
    jassert (bindings[i].toggle == &toggle);
    return attachments[i];
}

void TogglesPanel::viewChanged()
{
    // advGlueToggle is not in this list because its visibility also depends on the mode.
    for (auto* component : std::initializer_list<juce::Component*> {
             &useLabel, &autoEqToggle, &autoCompToggle, &autoSatToggle, &autoPanToggle, &autoSendsToggle, &riderToggle,
             &proLabel, &pitchToggle, &pitchModeToggle, &cleanVocalToggle, &autoCorrectToggle, &advParallelToggle,
             &gentleGateToggle, &autoRideOnToggle, &polarityFlipToggle })
        component->setVisible (proView());

    // The group-bus toggle only means something on the master bus.
    advGlueToggle.setVisible (proView() && processor.isOn (ParamId::mode));
}

void TogglesPanel::showSnapshot (const UiSnapshot& snapshot)
{
    // The snapshot's master-bus flag keeps Group bus in step as snapshots arrive, while
    // viewChanged reads the mode parameter itself.
    advGlueToggle.setVisible (proView() && snapshot.masterBus);
}

void TogglesPanel::resized()
{
    auto r = contentBounds();
    const int u = r.getWidth();

    auto row = r.removeFromTop (24);
    useLabel.setBounds (row.removeFromLeft (44));
    // The toggles share what the 44-pixel label leaves. For example, a width of 344 leaves 300, so
    // each toggle gets 50 pixels less 2 on each side.
    const int useWidth = row.getWidth() / 6;
    for (auto* toggle : { &autoEqToggle, &autoCompToggle, &autoSatToggle, &autoPanToggle, &autoSendsToggle, &riderToggle })
        toggle->setBounds (row.removeFromLeft (useWidth).reduced (2, 0));
    r.removeFromTop (12);

    proLabel.setBounds (r.removeFromTop (15).removeFromLeft (60));

    juce::ToggleButton* const grid[3][4] {
        { &pitchToggle, &pitchModeToggle, &cleanVocalToggle, &autoCorrectToggle },
        { &advParallelToggle, &gentleGateToggle, &autoRideOnToggle, &polarityFlipToggle },
        { &advGlueToggle, nullptr, nullptr, nullptr },
    };
    // The grid's columns are quarters of the full content width. Its third row holds only Group
    // bus, in the first column.
    const int gridColumn = u / 4;
    for (const auto& gridRow : grid)
    {
        row = r.removeFromTop (23);
        for (auto* toggle : gridRow)
            if (toggle != nullptr)
                toggle->setBounds (row.removeFromLeft (gridColumn).reduced (2, 0));
    }
}

void TogglesPanel::paint (juce::Graphics& g)
{
    // The Easy view draws nothing here, since every child is hidden in it.
    if (proView())
        drawGroupPanel (g, cardArea(), theme::accent, nullptr);
}
} // namespace quenta
