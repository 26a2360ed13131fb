/*
 * Lets this window show and edit another instance's track, and sets this track's role. Each
 * snapshot refreshes the Role box, rebuilds the Viewing list when the hub's track texts or count
 * change, and copies the viewed track's parameter values into the shared knobs and switches.
 * switchTrack moves those controls between two bindings: attachments to this processor's tree
 * (bindThisTrack), or handlers that write through the viewed instance's hub record
 * (bindViewedTrack). viewingIndex and viewedState together record which binding is active, and a
 * null viewedState means this track's attachments are in place.
 */
#include "editor/TrackViewer.h"

#include "chain/ParameterIds.h"
#include "editor/ControlStyle.h"
#include "editor/ReadoutText.h"
#include "editor/RemoteParameters.h"
#include "editor/ThemePalette.h"
#include "editor/Tooltips.h"
#include "hub/Roles.h"

#include <cmath>
#include <iterator>

namespace quenta
{
namespace
{
// Each item's id is its position plus one, so Auto is 1 and Lead is 2. onRoleChanged maps items 2
// and up to RoleKeys::all[item - 2].
const char* const roleItems[] { "Auto (TAVELO decides)", "Lead", "Harmonic support", "Foundation",
                                "Rhythmic", "Textural", "Accent" };

constexpr int thisTrackItem = 1;

// Track items carry the hub id + 2, clear of "This track" and of no selection.
int itemForTrack (int hubId)
{
    // For example, hub id 0 becomes item 2. Item 1 is "This track" and 0 is no selection, and
    // onViewingChanged reverses the mapping by subtracting itemForTrack (0).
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
    // The combo boxes and labels are added hidden, and viewChanged decides which of them to show.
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
    // The Viewing row shows in both views, and the Role row only in Pro.
    viewingLabel.setVisible (true);
    viewingBox.setVisible (true);
}

void TrackViewer::resized()
{
    auto r = contentBounds();
    if (! proView())
    {
        // Easy view uses one centred row at most 356 wide. In a 600-wide area the label gets 56
        // pixels and the box 300.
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
    // Matching ignores case, looks for the words as substrings, and takes the first word in list
    // order. Word i selects item i + 2, so "Rhythmic" is found at i = 3 and gives item 5.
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

    // The session is read once, so the list and the viewed track come from the same state of the
    // hub.
    const auto session = QuentaHub::instance().session();
    refreshViewingList (session.tracks);

    // viewed is cleared on every tick, so viewedTrack() is empty whenever this track is shown.
    viewed.reset();
    if (viewingIndex < 0)
        return;

    // The loop does not stop at the first match, so if two tracks share an id the last one is
    // kept.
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
    // With no user role set, the box shows Auto. A title that names no role leaves the box as it
    // was.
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

    // The id is kept before clear() so the viewed track can be reselected. clear sends no
    // notification, so onViewingChanged does not fire while the list is rebuilt.
    const int remembered = viewingIndex;
    viewingBox.clear (juce::dontSendNotification);
    viewingBox.addItem ("This track", thisTrackItem);
    for (const auto& track : tracks)
        if (track.heard())
            viewingBox.addItem (readoutText::viewingItem (track), itemForTrack (track.id));

    // A viewed track that is still listed keeps its selection. Otherwise the controls go back to
    // this track, and switchTrack returns at once if this track was already shown.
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

    // Without notification: showing the viewed track's values writes nothing back.
    viewedState->withParameters ([this] (juce::AudioProcessorValueTreeState& viewedTree) {
        for (size_t k = 0; k < knobs.knobs.size(); ++k)
            if (auto* value = viewedTree.getRawParameterValue (knobSpecs[k].parameterId))
                if (std::abs (knobs.knobs[k].getValue() - (double) value->load()) > 0.001)
                    knobs.knobs[k].setValue (value->load(), juce::dontSendNotification);

        for (const auto& followed : followedSwitches())
            if (auto* value = viewedTree.getRawParameterValue (followed.parameterId))
                if (const bool on = value->load() > 0.5f; followed.toggle->getToggleState() != on)
                    followed.toggle->setToggleState (on, juce::dontSendNotification);
    });
}

void TrackViewer::switchTrack (int id)
{
    // Choosing the track already shown does nothing, so the controls are not bound again.
    if (id == viewingIndex)
        return;
    // This track's attachments are in place exactly while no other track is viewed.
    const bool thisTrackBound = viewedState == nullptr;
    viewingIndex = id;
    viewedState = nullptr;

    if (id >= 0)
        for (const auto& record : QuentaHub::instance().listInstances())
            if (record->id == id && record->withParameters ([] (juce::AudioProcessorValueTreeState&) {}))
                viewedState = record;

    if (viewedState != nullptr)
    {
        bindViewedTrack();
        return;
    }

    // This track, asked for or in place of one that has left the session: no
    // control stays bound to a track that is not shown.
    if (id >= 0)
        viewingBox.setSelectedId (thisTrackItem, juce::dontSendNotification);
    viewingIndex = -1;
    // Attachments are rebuilt only if bindViewedTrack had removed them. A failed lookup while this
    // track was already shown leaves the existing attachments in place.
    if (! thisTrackBound)
        bindThisTrack();
}

std::array<TrackViewer::FollowedSwitch, 5> TrackViewer::followedSwitches() const
{
    // The same five entries, in the same order, serve for binding, unbinding and following.
    return { {
        { &settings.engageToggle, ParamId::engage, &settings.engageAttachment },
        { &toggles.autoEqToggle, ParamId::autoEq, &toggles.attachmentOf (toggles.autoEqToggle) },
        { &toggles.autoCompToggle, ParamId::autoComp, &toggles.attachmentOf (toggles.autoCompToggle) },
        { &toggles.autoSatToggle, ParamId::autoSat, &toggles.attachmentOf (toggles.autoSatToggle) },
        { &toggles.autoPanToggle, ParamId::autoPan, &toggles.attachmentOf (toggles.autoPanToggle) },
    } };
}

void TrackViewer::bindThisTrack()
{
    // Each handler goes before its attachment is made: the attachment's first
    // update moves the control, and that move must not reach the other track.
    auto& parameters = processor.parameters();
    for (size_t k = 0; k < knobs.knobs.size(); ++k)
    {
        knobs.knobs[k].onValueChange = nullptr;
        knobs.attachments[k] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            parameters, knobSpecs[k].parameterId, knobs.knobs[k]);
    }
    knobs.installKnobDragStarts();

    for (const auto& followed : followedSwitches())
    {
        followed.toggle->onClick = nullptr;
        *followed.attachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
            parameters, followed.parameterId, *followed.toggle);
    }
}

void TrackViewer::bindViewedTrack()
{
    // Unbound, the controls keep their ranges, values and states, but no
    // longer follow or move this track's parameters; a press on a knob claims
    // nothing for this track either.
    for (auto& attachment : knobs.attachments)
        attachment.reset();
    for (const auto& followed : followedSwitches())
        followed.attachment->reset();
    for (auto& knob : knobs.knobs)
        knob.onDragStart = nullptr;

    // The values are loaded before the write handlers are installed, so showing them does not send
    // them back to the viewed track.
    followViewedControls();

    for (size_t k = 0; k < knobs.knobs.size(); ++k)
        knobs.knobs[k].onValueChange = [this, k] { onRemoteKnobChanged (knobSpecs[k].parameterId, (int) k); };
    for (const auto& followed : followedSwitches())
        followed.toggle->onClick = [this, toggle = followed.toggle, id = followed.parameterId] {
            onRemoteToggleClicked (*toggle, id);
        };
}

void TrackViewer::onRemoteKnobChanged (const char* parameterId, int knobIndex)
{
    if (viewedState != nullptr)
        setRemoteValue (*viewedState, parameterId, (float) knobs.knobs[(size_t) knobIndex].getValue());
}

void TrackViewer::onRemoteToggleClicked (juce::Button& toggle, const char* parameterId)
{
    if (viewedState != nullptr)
        setRemoteNormalised (*viewedState, parameterId, toggle.getToggleState() ? 1.0f : 0.0f);
}

void TrackViewer::onViewingChanged()
{
    const int item = viewingBox.getSelectedId();
    // Items below 2, which are "This track" (1) and no selection (0), give -1. Item 5 gives hub id
    // 3.
    switchTrack (item < itemForTrack (0) ? -1 : item - itemForTrack (0));
}

void TrackViewer::onRoleChanged()
{
    // Item 1 leaves the role to the rule engine; no selection changes nothing.
    const int item = roleBox.getSelectedId();
    // Any other id, such as 0 for no selection, leaves the role unchanged.
    if (item == 1)
        processor.setUserRole ({});
    else if (item >= 2 && item < 2 + (int) RoleKeys::all.size())
        processor.setUserRole (RoleKeys::all[(size_t) item - 2]);
}
} // namespace quenta
