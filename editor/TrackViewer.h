#pragma once

#include "editor/KnobGroups.h"
#include "editor/Panel.h"
#include "editor/ProcessorActions.h"
#include "editor/SettingsRows.h"
#include "editor/TogglesPanel.h"
#include "hub/QuentaHub.h"

#include <array>
#include <memory>
#include <optional>

namespace quenta
{
// The Viewing list of the session's tracks, whose controls the window can
// show, and the Role list of this track. The Pro view has both rows; the
// Easy view keeps the Viewing row, centred.
//
// While another track is viewed, the knobs and the five switches that follow
// it (Engage, EQ, Comp, Sat, Pan) are unbound from this track's parameters:
// they show that track's values and write into its parameters through its
// hub record, looked up again for every write. Everything else in the window
// keeps acting on this track.
class TrackViewer : public Panel
{
public:
    TrackViewer (juce::Component& window, ProcessorActions& processor, KnobGroups& knobs, SettingsRows& settings,
                 TogglesPanel& toggles);

    void resized() override;
    void showSnapshot (const UiSnapshot&) override;

    // Shows another instance's track (its hub id), or this track with -1. An
    // id the hub no longer holds shows this track.
    void switchTrack (int id);

    void onViewingChanged();
    void onRoleChanged();

    // A knob's move, or a switch's click, while another track is viewed.
    void onRemoteKnobChanged (const char* parameterId, int knobIndex);
    void onRemoteToggleClicked (juce::Button& toggle, const char* parameterId);

    // The track shown this tick when it is another instance's, as the hub
    // had it when the tick began.
    const std::optional<QuentaHub::TrackView>& viewedTrack() const noexcept { return viewed; }

    // The Role item a role title selects ("Harmonic support" selects 3), or 0
    // when the title names no role.
    static int roleItemForTitle (const juce::String& title);

    static constexpr int proHeight = 24 + 4 + 22;
    static constexpr int easyHeight = 24;

    juce::ComboBox viewingBox;
    juce::Label viewingLabel { {}, "Viewing:" };
    juce::ComboBox roleBox;
    juce::Label roleLabel { {}, "Role:" };
    // The hub id of the viewed track, -1 for this track.
    int viewingIndex = -1;
    // The viewed instance's record, through which its parameters are reached
    // while it is in the hub; null for this track. The window keeps no pointer
    // into another instance.
    QuentaHub::InstancePtr viewedState;
    juce::uint64 instanceListHash = 0;

private:
    // A switch that follows the viewed track, its parameter and the slot of
    // the attachment that binds it to this track.
    struct FollowedSwitch
    {
        juce::ToggleButton* toggle;
        const char* parameterId;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>* attachment;
    };
    std::array<FollowedSwitch, 5> followedSwitches() const;

    void viewChanged() override;
    void followRole (const UiSnapshot&);
    void refreshViewingList (const std::vector<QuentaHub::TrackView>& tracks);
    void followViewedControls();
    void bindThisTrack();
    void bindViewedTrack();

    ProcessorActions& processor;
    KnobGroups& knobs;
    SettingsRows& settings;
    TogglesPanel& toggles;
    std::optional<QuentaHub::TrackView> viewed;
};
} // namespace quenta
