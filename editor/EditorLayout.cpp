#include "editor/QuentaAudioProcessorEditor.h"

#include "chain/ParameterIds.h"
#include "editor/WindowHeights.h"
#include "processor/QuentaAudioProcessor.h"

#include <cmath>

// Every layout step cuts a strip off one side of the rectangle that is left.
// The framework's cuts never hand out more than remains and its insets never
// go below zero size, so a window smaller than the fixed strips gives
// zero-sized controls instead of negative ones.

using namespace quenta;

namespace
{
// Cuts strips of the given widths off the left of `row`, in order, for the
// controls; a null control is a gap.
void placeFromLeft (juce::Rectangle<int>& row, std::initializer_list<std::pair<juce::Component*, int>> strips)
{
    for (const auto& [control, width] : strips)
    {
        const auto strip = row.removeFromLeft (width);
        if (control != nullptr)
            control->setBounds (strip);
    }
}
} // namespace

void QuentaAudioProcessorEditor::resized()
{
    const int W = getWidth(), H = getHeight();
    topBarArea = { 0, 0, W, 54 };
    auto r = getLocalBounds().reduced (16, 16);

    layOutTopBar (r);

    r.removeFromTop (4);
    voiceStatusLabel.setBounds (r.removeFromTop (16).reduced (2, 0));
    r.removeFromTop (4);

    auto views = r.removeFromTop (proView ? 132 : 200);
    meters.setBounds (views.removeFromRight (212));
    views.removeFromRight (12);
    spectrum.setBounds (views);

    r.removeFromTop (14);
    contentArea = r.expanded (6, 2);
    r = r.reduced (6, 2);

    if (proView)
        layOutProView (r);
    else
        layOutEasyView (r);

    // The room view covers the whole window. It comes to the front last, so
    // nothing the layout brings forward (the readout's copy button) shows
    // through it.
    if (mixerShown && mixerView != nullptr)
    {
        mixerView->setBounds (0, 0, W, H);
        mixerView->toFront (false);
    }
}

void QuentaAudioProcessorEditor::layOutTopBar (juce::Rectangle<int>& r)
{
    auto bar = r.removeFromTop (34);
    titleLabel.setBounds (bar.removeFromLeft (120));

    auto modePair = bar.removeFromRight (148);
    easyButton.setBounds (modePair.removeFromLeft (74));
    proButton.setBounds (modePair);
    bar.removeFromRight (8);
    mixerButton.setBounds (bar.removeFromRight (64));
    bar.removeFromRight (6);
    lockStatusLabel.setBounds (bar.removeFromRight (108).reduced (0, 3));
    bar.removeFromRight (4);
    lockButton.setBounds (bar.removeFromRight (66).reduced (0, 4));
    bar.removeFromRight (6);

    // The engineer list takes its width before the speak button, so a narrow
    // window shrinks the speak button first.
    bar.removeFromLeft (8);
    engineerLabel.setBounds (bar.removeFromLeft (64));
    engineerBox.setBounds (bar.removeFromLeft (190));
    bar.removeFromLeft (12);
    speakButton.setBounds (bar.removeFromLeft (126).reduced (0, 5));
}

void QuentaAudioProcessorEditor::layOutProView (juce::Rectangle<int> r)
{
    const int W = getWidth(), H = getHeight();

    auto row = r.removeFromTop (26);
    placeFromLeft (row, { { &modeLabel, 46 }, { &modeBox, 150 }, { nullptr, 12 }, { &trackLabel, 40 },
                          { &instrumentBox, 150 }, { nullptr, 12 }, { &engageToggle, 96 } });
    relistenButton.setBounds (row.removeFromRight (84));
    r.removeFromTop (8);

    row = r.removeFromTop (26);
    placeFromLeft (row, { { &keyLabel, 34 }, { &keyBox, 160 }, { nullptr, 12 }, { &tempoLabel, 52 }, { &tempoBox, 140 },
                          { nullptr, 16 }, { &genreLabel, 46 }, { &genreBox, 180 } });
    r.removeFromTop (10);

    // Each group gets a third of the width whatever its knob count, so the
    // four SPACE knobs sit in narrower cells than the three-knob groups.
    const int u = r.getWidth();
    row = r.removeFromTop (94);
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
    r.removeFromTop (14);

    row = r.removeFromTop (24);
    const int togglesTop = row.getY();
    useLabel.setBounds (row.removeFromLeft (44));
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
    const int gridColumn = u / 4;
    for (const auto& gridRow : grid)
    {
        row = r.removeFromTop (23);
        for (auto* toggle : gridRow)
            if (toggle != nullptr)
                toggle->setBounds (row.removeFromLeft (gridColumn).reduced (2, 0));
    }
    togglesArea = { r.getX() - 8, togglesTop - 4, u + 16, r.getY() - togglesTop + 6 };
    r.removeFromTop (12);

    pluginsToggle.setBounds (r.removeFromTop (22));
    if (pluginsExpanded)
    {
        r.removeFromTop (4);
        row = r.removeFromTop (22);
        pluginSearch.setBounds (row.removeFromRight (280).reduced (0, 1));
        r.removeFromTop (2);
        for (size_t k = 0; k < (size_t) numJobRows; ++k)
        {
            row = r.removeFromTop (22);
            jobLabels[k].setBounds (row.removeFromLeft (86));
            jobOpenButtons[k].setBounds (row.removeFromRight (66).reduced (2, 1));
            row.removeFromRight (4);
            jobBoxes[k].setBounds (row.reduced (0, 1));
        }
    }

    r.removeFromTop (8);
    row = r.removeFromTop (28);
    matchButton.setBounds (row.removeFromLeft (130).reduced (0, 1));
    row.removeFromLeft (8);
    dismissButton.setBounds (row.removeFromRight (66).reduced (1, 1));
    keepButton.setBounds (row.removeFromRight (74).reduced (1, 1));
    refStatusLabel.setBounds (row.withTrimmedRight (6));
    r.removeFromTop (4);

    row = r.removeFromTop (24);
    viewingLabel.setBounds (row.removeFromLeft (56));
    viewingBox.setBounds (row.reduced (0, 1));
    r.removeFromTop (4);

    row = r.removeFromTop (22);
    roleLabel.setBounds (row.removeFromLeft (56));
    roleBox.setBounds (row.reduced (0, 1));
    r.removeFromTop (4);

    readoutArea = r;
    logViewport.setBounds (readoutArea.reduced (12, 10));
    fitDecisionLog();

    copyButton.setBounds (readoutArea.getRight() - 64, readoutArea.getY() + 6, 50, 16);
    if (copyButton.isVisible())
        copyButton.toFront (false);

    updateButton.setBounds (W - 272, H - 18, 260, 16);

    // A resize by the user, not a step of the height animation or the host's
    // first sizing: remembered for the next window.
    if (tickCount > 15 && std::abs (H - juce::roundToInt (animatedHeight)) > 20)
        audioProcessor.savedEditorHeight.store (H);
}

void QuentaAudioProcessorEditor::layOutEasyView (juce::Rectangle<int> r)
{
    const int W = getWidth(), H = getHeight();
    const int u = r.getWidth();

    auto row = r.removeFromTop (140);
    const int captionHeight = juce::jmin (18, row.getHeight());
    const int knobBand = row.getHeight() - captionHeight;
    const int columnWidth = u / 5;
    for (const auto k : { volumeKnob, panKnob, brightKnob, warmthKnob, easySpaceKnob })
    {
        const auto column = row.removeFromLeft (columnWidth);
        knobCaptions[(size_t) k].setBounds (column.getX(), column.getY() + knobBand, column.getWidth(), captionHeight);
        const int side = juce::jmax (0, juce::jmin (knobBand - 6, column.getWidth() - 30, 86));
        knobs[(size_t) k].setBounds (column.getX() + (column.getWidth() - side) / 2,
                                     column.getY() + (knobBand - side) / 2, side, side);
    }

    r.removeFromTop (12);
    const auto engageStrip = r.removeFromTop (42);
    engageToggle.setBounds (engageStrip.withSizeKeepingCentre (180, 42));

    // The Easy view keeps track switching under Engage; the readout belongs to
    // the Pro view and folds away.
    r.removeFromTop (4);
    auto viewingRow = r.removeFromTop (24).withSizeKeepingCentre (juce::jmin (u, 356), 24);
    viewingLabel.setBounds (viewingRow.removeFromLeft (56));
    viewingBox.setBounds (viewingRow.reduced (0, 1));
    logViewport.setBounds ({});

    updateButton.setBounds (W - 272, H - 18, 260, 16);
}

void QuentaAudioProcessorEditor::applyViewMode()
{
    const bool pro = proView;

    juce::Component* const proOnly[] {
        &modeLabel, &modeBox, &trackLabel, &instrumentBox, &keyLabel, &keyBox, &tempoLabel, &tempoBox,
        &genreLabel, &genreBox, &relistenButton, &roleLabel, &roleBox, &useLabel,
        &autoEqToggle, &autoCompToggle, &autoSatToggle, &autoPanToggle, &autoSendsToggle, &riderToggle,
        &proLabel, &pitchToggle, &pitchModeToggle, &cleanVocalToggle, &autoCorrectToggle,
        &advParallelToggle, &gentleGateToggle, &autoRideOnToggle, &polarityFlipToggle,
        &decisionLog, &copyButton, &matchButton, &refStatusLabel, &pluginsToggle,
    };
    for (auto* component : proOnly)
        component->setVisible (pro);

    // The group-bus toggle only means something on the master bus.
    advGlueToggle.setVisible (pro && audioProcessor.rawParameter (ParamId::mode) > 0.5f);

    // The reference row shows Keep and Dismiss only while a reference waits.
    if (! pro)
    {
        keepButton.setVisible (false);
        dismissButton.setVisible (false);
    }

    const bool jobsShown = pro && pluginsExpanded;
    pluginSearch.setVisible (jobsShown);
    for (size_t k = 0; k < (size_t) numJobRows; ++k)
    {
        jobLabels[k].setVisible (jobsShown);
        jobBoxes[k].setVisible (jobsShown);
        jobOpenButtons[k].setVisible (jobsShown);
    }

    for (size_t k = 0; k < knobs.size(); ++k)
    {
        const bool inEasyView = k == brightKnob || k == warmthKnob || k == panKnob || k == volumeKnob || k == easySpaceKnob;
        const bool shown = k != vocalKnob && (pro || inEasyView);
        knobs[k].setVisible (shown);
        knobCaptions[k].setVisible (shown);
    }

    viewingLabel.setVisible (true);
    viewingBox.setVisible (true);

    easyButton.setToggleState (! pro, juce::dontSendNotification);
    proButton.setToggleState (pro, juce::dontSendNotification);

    targetHeight = windowSize::viewTargetHeight (pro, pluginsExpanded, windowSize::primaryDisplayUserHeight());

    // The window starts from the height it is passing through; the timer
    // carries it on to the target.
    const auto before = getBounds();
    setSize (windowSize::widthFor (getWidth()), juce::roundToInt (animatedHeight));
    if (getBounds() == before)
        resized();
    repaint();
}
