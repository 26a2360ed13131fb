// The track viewer: the window's knobs and five switches shown on another
// instance's track, written through that instance's hub record, and back.
#include "chain/ParameterIds.h"
#include "editor/KnobTable.h"
#include "support/EditorHarness.h"

#include <gtest/gtest.h>

#include <optional>

using quenta::test::EditorHarness;
using quenta::test::HostNotifications;

namespace
{
int indexOf (QuentaAudioProcessor& processor, const char* id)
{
    return processor.parameters.getParameter (id)->getParameterIndex();
}

float normalised (QuentaAudioProcessor& processor, const char* id)
{
    return processor.parameters.getParameter (id)->getValue();
}

bool anyOverride (const QuentaAudioProcessor& processor, std::optional<UserOverride> except = {})
{
    for (size_t i = 0; i < processor.engine().userOverrides.size(); ++i)
        if (processor.engine().userOverrides[i].load() && except != std::optional<UserOverride> ((UserOverride) i))
            return true;
    return false;
}

// The control moved as the mouse moves it: the value set, its listeners and
// handler told at once.
void turn (juce::Slider& knob, double value)
{
    knob.setValue (value, juce::sendNotificationSync);
}

void click (juce::Button& toggle)
{
    toggle.setToggleState (! toggle.getToggleState(), juce::sendNotificationSync);
}
} // namespace

TEST (TrackViewer, AViewedTrackIsWrittenWithTheHostToldAndThisTrackIsLeftAlone)
{
    EditorHarness a;
    auto& e = *a.editor;
    QuentaAudioProcessor b;
    b.parameters.getParameter (ParamId::outTrim)->setValueNotifyingHost (b.parameters.getParameter (ParamId::outTrim)->convertTo0to1 (3.0f));
    HostNotifications hostA (a.processor), hostB (b);

    e.trackViewer.switchTrack (b.hubInstance->id);
    ASSERT_EQ (e.trackViewer.viewedState, b.hubInstance);
    auto& volume = e.knobGroups.knobs[quenta::volumeKnob];
    EXPECT_DOUBLE_EQ (volume.getValue(), 3.0) << "the knob shows the viewed track";
    EXPECT_EQ (hostB.valueChanges, 0) << "showing a track writes nothing";

    turn (volume, -6.5);
    const auto* trim = b.parameters.getParameter (ParamId::outTrim);
    EXPECT_FLOAT_EQ (normalised (b, ParamId::outTrim), trim->convertTo0to1 (-6.5f));
    EXPECT_EQ (hostB.valueChanges, 1);
    EXPECT_FLOAT_EQ (hostB.told[indexOf (b, ParamId::outTrim)], trim->convertTo0to1 (-6.5f));
    EXPECT_EQ (hostB.gestures, 0);
    EXPECT_FLOAT_EQ (a.processor.rawParameter (ParamId::outTrim), 0.0f);
    EXPECT_EQ (hostA.valueChanges, 0);
    turn (e.knobGroups.knobs[quenta::widthKnob], 30.0);
    EXPECT_FLOAT_EQ (b.rawParameter (ParamId::macWidth), 30.0f);
    // The viewer claims nothing: a turn is not a press on this track's knob.
    // The viewed track's own watch takes its volume as the user's, as it
    // takes any move that is not its rule engine's.
    EXPECT_FALSE (anyOverride (a.processor));
    EXPECT_FALSE (anyOverride (b, volOverride));

    // A click on a followed switch writes 1 or 0 into the viewed track.
    click (e.toggles.autoEqToggle);
    EXPECT_FLOAT_EQ (b.rawParameter (ParamId::autoEq), 0.0f);
    click (e.toggles.autoEqToggle);
    EXPECT_FLOAT_EQ (b.rawParameter (ParamId::autoEq), 1.0f);
    click (e.settingsRows.engageToggle);
    EXPECT_FLOAT_EQ (b.rawParameter (ParamId::engage), 0.0f);
    EXPECT_TRUE (a.processor.isOn (ParamId::engage) && a.processor.isOn (ParamId::autoEq));

    // The Pro grid and the Role list still act on this track.
    click (e.toggles.pitchToggle);
    EXPECT_TRUE (a.processor.isOn (ParamId::pitch));
    EXPECT_FALSE (b.isOn (ParamId::pitch));
    e.trackViewer.roleBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (a.processor.engine().userRole, "lead");
    EXPECT_EQ (b.engine().userRole, "");
}

TEST (TrackViewer, TheSameTrackAgainRebuildsNothingAndThisTrackComesBackBound)
{
    EditorHarness a;
    auto& e = *a.editor;
    auto& viewer = e.trackViewer;
    QuentaAudioProcessor b;
    a.setParameter (ParamId::outTrim, 4.0f);
    auto& volume = e.knobGroups.knobs[quenta::volumeKnob];
    auto& pan = e.knobGroups.knobs[quenta::panKnob];

    viewer.viewingBox.addItem ("B", b.hubInstance->id + 2);
    viewer.viewingBox.setSelectedId (b.hubInstance->id + 2, juce::sendNotificationSync);
    ASSERT_EQ (viewer.viewingIndex, b.hubInstance->id);
    for (const auto& attachment : e.knobGroups.attachments)
        EXPECT_EQ (attachment, nullptr);
    EXPECT_EQ (e.settingsRows.engageAttachment, nullptr);
    EXPECT_FALSE (pan.onDragStart) << "a press on a knob claims nothing for this track";

    // The same item again: no rebind, so a value the knob holds stays.
    volume.setValue (-1.0, juce::dontSendNotification);
    viewer.viewingBox.setSelectedId (1, juce::dontSendNotification);
    viewer.viewingBox.setSelectedId (b.hubInstance->id + 2, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (volume.getValue(), -1.0);

    // Back to this track: the 16 attachments again, the controls on this track's values.
    viewer.viewingBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (viewer.viewingIndex, -1);
    EXPECT_EQ (viewer.viewedState, nullptr);
    for (const auto& attachment : e.knobGroups.attachments)
        EXPECT_NE (attachment, nullptr);
    EXPECT_NE (e.settingsRows.engageAttachment, nullptr);
    for (auto* toggle : { &e.toggles.autoEqToggle, &e.toggles.autoCompToggle, &e.toggles.autoSatToggle, &e.toggles.autoPanToggle })
        EXPECT_NE (e.toggles.attachmentOf (*toggle), nullptr);
    EXPECT_DOUBLE_EQ (volume.getValue(), 4.0);
    EXPECT_FALSE (volume.onValueChange);

    const float bTrim = b.rawParameter (ParamId::outTrim);
    turn (volume, -2.0);
    EXPECT_FLOAT_EQ (a.processor.rawParameter (ParamId::outTrim), -2.0f);
    EXPECT_FLOAT_EQ (b.rawParameter (ParamId::outTrim), bTrim);

    // The drag starts are back: every knob but Pitch claims its override.
    for (size_t k = 0; k < quenta::knobSpecs.size(); ++k)
        EXPECT_EQ ((bool) e.knobGroups.knobs[k].onDragStart, quenta::knobSpecs[k].dragOverride.has_value()) << k;
    e.knobGroups.knobs[quenta::panKnob].onDragStart();
    EXPECT_TRUE (a.processor.engine().userOverrides[panOverride].load());
}

TEST (TrackViewer, ATrackThatLeavesIsNeverWrittenAndAnUnknownIdShowsThisTrack)
{
    EditorHarness a;
    auto& e = *a.editor;
    auto& viewer = e.trackViewer;
    auto b = std::make_unique<QuentaAudioProcessor>();
    const auto record = b->hubInstance;

    viewer.switchTrack (record->id);
    ASSERT_EQ (viewer.viewedState, record);
    b.reset();

    // Between the removal and the next tick: the knob and the switch write nowhere.
    HostNotifications hostA (a.processor);
    turn (e.knobGroups.knobs[quenta::volumeKnob], 7.0);
    click (e.toggles.autoCompToggle);
    EXPECT_EQ (hostA.valueChanges, 0);
    EXPECT_FLOAT_EQ (a.processor.rawParameter (ParamId::outTrim), 0.0f);

    e.timerCallback();
    EXPECT_EQ (viewer.viewingIndex, -1);
    EXPECT_NE (e.knobGroups.attachments[quenta::volumeKnob], nullptr);

    // An id the hub never had, or whose instance has gone: this track, bound as it was.
    const auto* bound = e.knobGroups.attachments[quenta::volumeKnob].get();
    for (const int id : { 999, record->id })
    {
        viewer.viewingBox.setSelectedId (1, juce::dontSendNotification);
        viewer.switchTrack (id);
        EXPECT_EQ (viewer.viewingIndex, -1);
        EXPECT_EQ (viewer.viewingBox.getSelectedId(), 1);
        EXPECT_EQ (e.knobGroups.attachments[quenta::volumeKnob].get(), bound);
    }
}

TEST (TrackViewer, ViewingAndRoleItemsMapToTracksAndRoles)
{
    EditorHarness a;
    auto& viewer = a.editor->trackViewer;
    QuentaAudioProcessor b;
    const int bItem = b.hubInstance->id + 2;
    viewer.viewingBox.addItem ("B", bItem);

    struct ViewingCase { int item; int viewed; };
    for (const auto& c : { ViewingCase { bItem, b.hubInstance->id }, ViewingCase { 1, -1 }, ViewingCase { bItem, b.hubInstance->id },
                           ViewingCase { 0, -1 } })
    {
        viewer.viewingBox.setSelectedId (c.item, juce::sendNotificationSync);
        EXPECT_EQ (viewer.viewingIndex, c.viewed) << c.item;
    }

    struct RoleCase { int item; const char* role; };
    const RoleCase roles[] { { 2, "lead" },     { 3, "support" },  { 4, "foundation" }, { 5, "rhythmic" },
                             { 6, "textural" }, { 7, "accent" },   { 0, "accent" },     { 1, "" } };
    for (const auto& c : roles)
    {
        viewer.roleBox.setSelectedId (c.item, juce::sendNotificationSync);
        EXPECT_EQ (a.processor.engine().userRole, c.role) << c.item;
    }
}
