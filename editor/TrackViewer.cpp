#include "editor/TrackViewer.h"

#include "editor/ControlStyle.h"
#include "editor/ThemePalette.h"

#include <iterator>

namespace quenta
{
namespace
{
const char* const roleItems[] { "Auto (TAVELO decides)", "Lead", "Harmonic support", "Foundation",
                                "Rhythmic", "Textural", "Accent" };
} // namespace

TrackViewer::TrackViewer (juce::Component& window, ProcessorActions& owner) : Panel (window), processor (owner)
{
    viewingBox.addItem ("This track", 1);
    viewingBox.setSelectedId (1, juce::dontSendNotification);
    viewingBox.onChange = [this] { onViewingChanged(); };
    addChildComponent (viewingBox);
    for (auto* label : { &viewingLabel, &roleLabel })
    {
        styleLabel (*label, theme::textDim, 11.0f);
        addChildComponent (*label);
    }
    for (int i = 0; i < (int) std::size (roleItems); ++i)
        roleBox.addItem (roleItems[i], i + 1);
    roleBox.setSelectedId (1, juce::dontSendNotification);
    roleBox.onChange = [this] { onRoleChanged(); };
    addChildComponent (roleBox);
}

void TrackViewer::viewChanged()
{
    roleLabel.setVisible (proView());
    roleBox.setVisible (proView());
    viewingLabel.setVisible (true);
    viewingBox.setVisible (true);
}

void TrackViewer::resized()
{
    auto r = contentBounds();
    if (! proView())
    {
        auto viewingRow = r.removeFromTop (24).withSizeKeepingCentre (juce::jmin (r.getWidth(), 356), 24);
        viewingLabel.setBounds (viewingRow.removeFromLeft (56));
        viewingBox.setBounds (viewingRow.reduced (0, 1));
        return;
    }

    auto row = r.removeFromTop (24);
    viewingLabel.setBounds (row.removeFromLeft (56));
    viewingBox.setBounds (row.reduced (0, 1));
    r.removeFromTop (4);

    row = r.removeFromTop (22);
    roleLabel.setBounds (row.removeFromLeft (56));
    roleBox.setBounds (row.reduced (0, 1));
}

void TrackViewer::onViewingChanged() {}
void TrackViewer::onRoleChanged() {}
} // namespace quenta
