#include "editor/QuentaAudioProcessorEditor.h"

#include "editor/WindowHeights.h"

#include <cmath>

// Every layout step cuts a strip off one side of the rectangle that is left,
// and each panel cuts its own strip the same way. The framework's cuts never
// hand out more than remains and its insets never go below zero size, so a
// window smaller than the fixed strips gives zero-sized controls instead of
// negative ones.

using namespace quenta;

void QuentaAudioProcessorEditor::resized()
{
    const int W = getWidth(), H = getHeight();
    topBarArea = { 0, 0, W, 54 };
    auto r = getLocalBounds().reduced (16, 16);

    topBar.place (r.removeFromTop (34));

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

    // The footer: the version line at the right edge and the update notice
    // beside it, so the two never cover each other's text.
    versionLineArea = { W - 210, H - 15, 198, 12 };
    updateButton.setBounds (versionLineArea.getX() - 8 - 260, H - 18, 260, 16);

    // The room view covers the whole window. It comes to the front last, so
    // nothing the layout brings forward shows through it.
    if (mixerShown && mixerView != nullptr)
    {
        mixerView->setBounds (0, 0, W, H);
        mixerView->toFront (false);
    }
}

void QuentaAudioProcessorEditor::layOutProView (juce::Rectangle<int> r)
{
    settingsRows.place (r.removeFromTop (SettingsRows::proHeight));
    r.removeFromTop (10);
    knobGroups.place (r.removeFromTop (KnobGroups::proHeight));
    r.removeFromTop (14);
    toggles.place (r.removeFromTop (TogglesPanel::contentHeight));
    r.removeFromTop (12);
    plugins.place (r.removeFromTop (plugins.contentHeight()));
    r.removeFromTop (8);
    reference.place (r.removeFromTop (ReferenceRow::contentHeight));
    r.removeFromTop (4);
    trackViewer.place (r.removeFromTop (TrackViewer::proHeight));
    r.removeFromTop (4);
    readout.place (r);

    // A resize by the user, not a step of the height animation or the host's
    // first sizing: remembered for the next window.
    const int H = getHeight();
    if (tickCount > 15 && std::abs (H - juce::roundToInt (animatedHeight)) > 20)
        actions.rememberEditorHeight (H);
}

void QuentaAudioProcessorEditor::layOutEasyView (juce::Rectangle<int> r)
{
    knobGroups.place (r.removeFromTop (KnobGroups::easyHeight));
    r.removeFromTop (12);
    // Engage, centred under the knobs.
    settingsRows.place (r.removeFromTop (42));

    // The Easy view keeps track switching under Engage; the readout belongs to
    // the Pro view and folds away.
    r.removeFromTop (4);
    trackViewer.place (r.removeFromTop (TrackViewer::easyHeight));
    readout.setBounds ({});
}

void QuentaAudioProcessorEditor::applyViewMode()
{
    for (auto* panel : panels)
        panel->showView (proView);

    targetHeight = windowSize::viewTargetHeight (proView, plugins.pluginsExpanded, windowSize::primaryDisplayUserHeight());

    // The window starts from the height it is passing through; the timer
    // carries it on to the target.
    const auto before = getBounds();
    setSize (windowSize::widthFor (getWidth()), juce::roundToInt (animatedHeight));
    if (getBounds() == before)
        resized();
    repaint();
}
