#pragma once

#include "editor/GlowSlider.h"
#include "editor/KnobTable.h"
#include "editor/LockButton.h"
#include "editor/QuentaLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class QuentaAudioProcessor;

// The plug-in window: the Easy view (five knobs and Engage under the spectrum
// and meters) and the Pro view (every list, toggle row and knob group, the
// plug-in jobs, the reference row, the track viewer and the readout).
//
// The members are destroyed in reverse declaration order, after the
// destructor has released the attachments, so their order is part of the
// design. The controls are public because the window's other parts (track
// viewer, room view, panels, assistant) and its tests work on them by name.
class QuentaAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   private juce::Timer
{
public:
    explicit QuentaAudioProcessorEditor (QuentaAudioProcessor&);
    ~QuentaAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Shows and hides the controls of the current view and sets the height
    // the window grows or shrinks to.
    void applyViewMode();

    // Handlers of the top bar and the knobs.
    void onLockPressed();
    void onRelistenPressed();
    void onEasyPressed();
    void onProPressed();
    void onUpdatePressed();
    void onKnobDragStart (int knobIndex);
    // Gives every knob but Pitch its drag-start handler; the track viewer
    // puts them back with this after showing another track.
    void installKnobDragStarts();

    // Handlers and fill-ins whose behaviour arrives with the window's later
    // parts; the controls are already wired to them.
    void fillEngineerList();
    void fillTrackTypeMenu();
    void onEngineerChanged();
    void onInstrumentChanged();
    void onSpeakButtonPressed();
    void onMixerPressed();
    void onMixerBack();
    void onPluginsTogglePressed();
    void refreshJobRow (int row);
    void onJobChoiceChanged (int row);
    void onJobOpenPressed (int row);
    void onPluginSearchChanged();
    void onViewingChanged();
    void onRoleChanged();
    void onCopyPressed();
    void onMatchPressed();
    void onKeepPressed();
    void onDismissPressed();
    void installTooltips();
    void fitDecisionLog();

    QuentaAudioProcessor& audioProcessor;
    // The status snapshot the timer refreshes each tick is declared here once
    // it exists.
    quenta::QuentaLookAndFeel lookAndFeel;
    // The spectrum and the meter rail draw into these places.
    juce::Component spectrum;
    juce::Component meters;
    bool proView = true;
    float animatedHeight = 1000.0f;
    int targetHeight = 1000;
    int tickCount = 0;
    float glowPhase = 0.0f;
    juce::ComboBox modeBox, engineerBox, instrumentBox, keyBox, tempoBox, genreBox;
    juce::StringArray engineerIds;
    juce::Label keyLabel { {}, "Key" }, tempoLabel { {}, "Tempo" }, genreLabel { {}, "Genre" };
    juce::Label modeLabel { {}, "Mode" }, engineerLabel { {}, "Engineer" }, trackLabel { {}, "Track" };
    juce::ToggleButton engageToggle { "Engage" };
    juce::TextButton relistenButton { "Re-listen" };
    juce::TextButton easyButton { "EASY" };
    juce::TextButton proButton { "PRO" };
    juce::TextButton mixerButton { "Mixer" };
    quenta::LockButton lockButton;
    // The room view, created with the window once it exists.
    std::unique_ptr<juce::Component> mixerView;
    bool mixerShown = false;
    juce::TextButton updateButton;
    juce::ToggleButton pitchToggle { "Pitch correct" };
    juce::ToggleButton pitchModeToggle { "Auto Tune" };
    juce::ToggleButton cleanVocalToggle { "Clean vocal" };
    juce::ToggleButton autoEqToggle { "EQ" };
    juce::ToggleButton autoCompToggle { "Comp" };
    juce::ToggleButton autoSatToggle { "Sat" };
    juce::ToggleButton autoPanToggle { "Pan" };
    juce::ToggleButton autoSendsToggle { "Sends" };
    juce::ToggleButton riderToggle { "Rider" };
    juce::ToggleButton advParallelToggle { "Vox body" };
    juce::ToggleButton advGlueToggle { "Group bus" };
    juce::ToggleButton autoRideOnToggle { "Ride" };
    juce::ToggleButton polarityFlipToggle { "Flip" };
    juce::Label proLabel { {}, "pro:" };
    juce::ToggleButton autoCorrectToggle { "Auto-fix" };
    juce::ToggleButton gentleGateToggle { "Gate" };
    juce::Label useLabel { {}, "use:" };
    std::array<quenta::GlowSlider, quenta::numKnobs> knobs;
    std::array<juce::Label, quenta::numKnobs> knobCaptions;
    juce::TooltipWindow tooltipWindow { this, 500 };
    juce::Label titleLabel;
    juce::Label decisionLog;
    juce::Viewport logViewport;
    juce::String lastLogText;
    juce::TextButton speakButton { "Speak to Juv" };
    juce::Label lockStatusLabel;
    juce::ComboBox viewingBox;
    juce::Label viewingLabel { {}, "Viewing:" };
    juce::ComboBox roleBox;
    juce::Label roleLabel { {}, "Role:" };
    int viewingIndex = -1;
    juce::AudioProcessorValueTreeState* viewedState = nullptr;
    juce::uint64 instanceListHash = 0;
    juce::TextButton copyButton { "copy" };
    int copyCountdown = 0;
    juce::Rectangle<int> readoutArea, contentArea, topBarArea, togglesArea;
    std::array<juce::Rectangle<int>, 3> groupAreas;
    juce::TextButton matchButton { "Match a song" };
    juce::TextButton keepButton;
    juce::TextButton dismissButton { "Dismiss" };
    juce::Label refStatusLabel { {}, "drop TAVELO on your master bus, play a song, press Match" };
    juce::String pendingReference;
    // The microphone recorder of the speak button is declared here once it exists.
    juce::Label voiceStatusLabel;
    // The plug-in panel's list of installed plug-ins is declared here once it exists.
    juce::TextButton pluginsToggle;
    bool pluginsExpanded = false;
    juce::TextEditor pluginSearch;
    static constexpr int numJobRows = 7;
    std::array<juce::ComboBox, numJobRows> jobBoxes;
    std::array<juce::Label, numJobRows> jobLabels;
    std::array<juce::TextButton, numJobRows> jobOpenButtons;
    // The hosted plug-in windows of the job rows and their plug-in instances
    // are declared here once the plug-in panel exists.

    // Owns one parameter attachment, whatever kind of control it binds, so
    // all of them can be released in one order.
    struct AttachmentSlot
    {
        virtual ~AttachmentSlot() = default;
    };
    static constexpr int numAttachments = 31;
    std::array<std::unique_ptr<AttachmentSlot>, numAttachments> attachments;

private:
    void timerCallback() override;

    // Timer work that does not need the status snapshot: the window's height
    // follows the view, the lock button and the track-type list follow their
    // parameters.
    void settleWindowSize();
    void followHandDrivenParameters();
    // The update notice, engineer selection, copy feedback, reference capture
    // and stale plug-in windows, each tick.
    void refreshNotices();
    // The status snapshot and everything drawn from it: role list, group-bus
    // toggle, lock status text, the Viewing list and the readout.
    void refreshReadout();

    template <typename Attachment, typename Control>
    void attach (const char* parameterId, Control& control);
    int attachmentsMade = 0;

    void layOutTopBar (juce::Rectangle<int>& r);
    void layOutProView (juce::Rectangle<int> r);
    void layOutEasyView (juce::Rectangle<int> r);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuentaAudioProcessorEditor)
};
