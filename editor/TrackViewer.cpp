#include "editor/TrackViewer.h"

#include "chain/ParameterIds.h"
#include "editor/ControlStyle.h"
#include "editor/ReadoutText.h"
#include "editor/ThemePalette.h"
#include "editor/Tooltips.h"

#include <cmath>
#include <iterator>

namespace quenta
{
namespace
{
const char* const roleItems[] { "Auto (TAVELO decides)", "Lead", "Harmonic support", "Foundation",
                                "Rhythmic", "Textural", "Accent" };

constexpr int thisTrackItem = 1;

// Track items carry the hub id + 2, clear of "This track" and of no selection.
int itemForTrack (int hubId)
{
    return hubId + 2;
}
} // namespace

TrackViewer::TrackViewer (juce::Component& window, ProcessorActions& owner, KnobGroups& knobGroups,
                          SettingsRows& settingsRows, TogglesPanel& togglesPanel)
    : Panel (window), processor (owner), knobs (knobGroups), settings (settingsRows), toggles (togglesPanel)
{
    viewingBox.addItem ("This track", thisTrackItem);
    viewingBox.setSelectedId (thisTrackItem, juce::dontSendNotification);
    viewingBox.onChange = [this] { onViewingChanged(); };
    viewingBox.setTooltip (tooltips::viewingBox);
    addChildComponent (viewingBox);
    for (auto* label : { &viewingLabel, &roleLabel })
    {
        styleLabel (*label, theme::textDim, 11.0f);
        addChildComponent (*label);
    }
    viewingLabel.setTooltip (tooltips::viewingLabel);
    roleLabel.setTooltip (tooltips::roleLabel);
    for (int i = 0; i < (int) std::size (roleItems); ++i)
        roleBox.addItem (roleItems[i], i + 1);
    roleBox.setSelectedId (1, juce::dontSendNotification);
    roleBox.onChange = [this] { onRoleChanged(); };
    roleBox.setTooltip (tooltips::roleBox);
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

int TrackViewer::roleItemForTitle (const juce::String& title)
{
    const auto lower = title.toLowerCase();
    const char* const words[] { "lead", "support", "foundation", "rhythmic", "textural", "accent" };
    for (int i = 0; i < (int) std::size (words); ++i)
        if (lower.contains (words[i]))
            return i + 2;
    return 0;
}

void TrackViewer::showSnapshot (const UiSnapshot& snapshot)
{
    followRole (snapshot);

    const auto session = QuentaHub::instance().session();
    refreshViewingList (session.tracks);

    viewed.reset();
    if (viewingIndex < 0)
        return;

    for (const auto& track : session.tracks)
        if (track.id == viewingIndex)
            viewed = track;

    if (! viewed.has_value())
    {
        // The viewed track has left the session: back to this one at once.
        switchTrack (-1);
        viewingBox.setSelectedId (thisTrackItem, juce::dontSendNotification);
        return;
    }
    followViewedControls();
}

void TrackViewer::followRole (const UiSnapshot& snapshot)
{
    if (! snapshot.userRoleSet)
    {
        roleBox.setSelectedId (1, juce::dontSendNotification);
        return;
    }
    if (const int item = roleItemForTitle (snapshot.roleTitle); item > 0)
        roleBox.setSelectedId (item, juce::dontSendNotification);
}

void TrackViewer::refreshViewingList (const std::vector<QuentaHub::TrackView>& tracks)
{
    // Only the texts and the count are hashed: a track whose level rises into
    // hearing joins the list at the next rebuild that a text or the count causes.
    const auto hash = readoutText::viewingListHash (tracks);
    if (hash == instanceListHash)
        return;
    instanceListHash = hash;

    const int remembered = viewingIndex;
    viewingBox.clear (juce::dontSendNotification);
    viewingBox.addItem ("This track", thisTrackItem);
    for (const auto& track : tracks)
        if (track.heard())
            viewingBox.addItem (readoutText::viewingItem (track), itemForTrack (track.id));

    if (remembered >= 0 && viewingBox.indexOfItemId (itemForTrack (remembered)) >= 0)
    {
        viewingBox.setSelectedId (itemForTrack (remembered), juce::dontSendNotification);
        return;
    }
    switchTrack (-1);
    viewingBox.setSelectedId (thisTrackItem, juce::dontSendNotification);
}

void TrackViewer::followViewedControls()
{
    if (viewedState == nullptr)
        return;

    viewedState->withParameters ([this] (juce::AudioProcessorValueTreeState& viewedTree) {
        for (size_t k = 0; k < knobs.knobs.size(); ++k)
            if (auto* value = viewedTree.getRawParameterValue (knobSpecs[k].parameterId))
                if (std::abs (knobs.knobs[k].getValue() - (double) value->load()) > 0.001)
                    knobs.knobs[k].setValue (value->load(), juce::dontSendNotification);

        const std::pair<juce::Button*, const char*> switches[] {
            { &settings.engageToggle, ParamId::engage },   { &toggles.autoEqToggle, ParamId::autoEq },
            { &toggles.autoCompToggle, ParamId::autoComp }, { &toggles.autoSatToggle, ParamId::autoSat },
            { &toggles.autoPanToggle, ParamId::autoPan },
        };
        for (const auto& [toggle, id] : switches)
            if (auto* value = viewedTree.getRawParameterValue (id))
                if (const bool on = value->load() > 0.5f; toggle->getToggleState() != on)
                    toggle->setToggleState (on, juce::dontSendNotification);
    });
}

void TrackViewer::switchTrack (int id)
{
    if (id == viewingIndex)
        return;
    viewingIndex = id;
    viewedState = nullptr;
    if (id < 0)
        return;

    // Rebinding the controls' attachments to the viewed instance arrives with
    // the viewer's remote editing; until then the controls only show it.
    for (const auto& record : QuentaHub::instance().listInstances())
        if (record->id == id)
            viewedState = record;
    if (viewedState == nullptr)
        viewingIndex = -1;
}

void TrackViewer::onViewingChanged() {}
void TrackViewer::onRoleChanged() {}
} // namespace quenta
