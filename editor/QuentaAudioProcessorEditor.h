#pragma once

#include "assistant/SpokenTweakDispatch.h"
#include "assistant/VoiceCapture.h"
#include "editor/KnobGroups.h"
#include "editor/MeterRail.h"
#include "editor/MixerView.h"
#include "editor/PluginPanel.h"
#include "editor/ProcessorActions.h"
#include "editor/QuentaLookAndFeel.h"
#include "editor/ReadoutPanel.h"
#include "editor/ReferenceRow.h"
#include "editor/SettingsRows.h"
#include "editor/SpectrumView.h"
#include "editor/TogglesPanel.h"
#include "editor/TopBar.h"
#include "editor/TrackViewer.h"
#include "processor/ProgramStart.h"
#include "processor/UiSnapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class QuentaAudioProcessor;

// The plug-in window: the Easy view (five knobs and Engage under the spectrum
// and meters) and the Pro view (every list, toggle row and knob group, the
// plug-in jobs, the reference row, the track viewer and the readout).
//
// The window is a set of panels (editor/Panel.h): it composes them, gives
// each its strip of the layout, paints what lies behind them (background,
// top bar, the content card, the version line and the banner) and runs the
// one 33 ms timer that drives them all. The panels are public because the
// window's tests and its other parts work on their controls by name.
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

    // The window's one 33 ms timer. Public so tests can drive it tick by tick.
    void timerCallback() override;

    void onEasyPressed();
    void onProPressed();
    void onUpdatePressed();

    // The speak button: the first press records, the next one has the
    // recording transcribed, and the text goes to applySpokenTweak; a press
    // without the speech model only says the microphone is not available.
    void onSpeakButtonPressed();
    void onSpeakTranscribed (bool ok, const juce::String& text);

    // A spoken request about this window's track, answered in the voice
    // status line (and the parameters, in the Pro view).
    void applySpokenTweak (const juce::String& text);

    // The Mixer button shows the room view over the window; its Back button
    // hides it again.
    void onMixerPressed();
    void onMixerBack();

    // Everything the panels ask of the processor goes through here.
    quenta::ProcessorActions actions;
    // Copy of the processor's status, refreshed on every tick.
    UiSnapshot snapshot;

    quenta::QuentaLookAndFeel lookAndFeel;
    // Made before any panel: every control styles itself from the
    // look-and-feel and typeface it finds when it is made.
    struct LookAndFeelInstaller
    {
        LookAndFeelInstaller (juce::Component& window, quenta::QuentaLookAndFeel&);
    };
    LookAndFeelInstaller lookAndFeelInstaller { *this, lookAndFeel };

    quenta::SpectrumView spectrum { actions };
    quenta::MeterRail meters { actions };
    bool proView = true;
    float animatedHeight = 1000.0f;
    int targetHeight = 1000;
    int tickCount = 0;
    float glowPhase = 0.0f;

    // The panels, back to front.
    quenta::TopBar topBar { *this, actions };
    quenta::SettingsRows settingsRows { *this, actions };
    quenta::KnobGroups knobGroups { *this, actions };
    quenta::TogglesPanel toggles { *this, actions };
    quenta::PluginPanel plugins { *this, actions };
    quenta::ReferenceRow reference { *this, actions };
    quenta::TrackViewer trackViewer { *this, actions, knobGroups, settingsRows, toggles };
    quenta::ReadoutPanel readout { *this, trackViewer };
    // Every panel, in the order the timer visits them.
    const std::array<quenta::Panel*, 8> panels { &topBar, &settingsRows, &knobGroups, &toggles,
                                                 &plugins, &reference, &trackViewer, &readout };

    // The room view, over the whole window while `mixerShown`.
    std::unique_ptr<quenta::MixerView> mixerView;
    bool mixerShown = false;
    juce::TextButton updateButton;
    // How the update notice starts the system's browser (tests record the
    // argument list instead).
    quenta::ProgramStarter startProgram = quenta::startProgram;
    // The speak button's microphone; it closes its device when it goes.
    VoiceCapture voiceCapture;
    juce::Label voiceStatusLabel;
    // How many settings notices the status line has shown.
    int settingsNoticesShown = 0;
    // Answers spoken requests into the status line; replies that arrive
    // after it is gone are dropped.
    quenta::SpokenTweakDispatcher spokenTweaks { actions.parameters(),
                                                 [this] (const juce::String& text)
                                                 { voiceStatusLabel.setText (text, juce::dontSendNotification); } };
    juce::TooltipWindow tooltipWindow { this, 500 };
    juce::Rectangle<int> contentArea, topBarArea;
    // The footer's version line; the update notice sits just left of it.
    juce::Rectangle<int> versionLineArea;

private:
    void showUpdateNotice();

    // A note of the pitch corrector's on the track's rate goes into the
    // status line when it appears or changes, and stays until another text
    // takes the line.
    void showPitchStatus();
    juce::String shownPitchStatus;

    // The window's height follows the view; some hosts size the window
    // themselves while it opens.
    void settleWindowSize();

    void layOutProView (juce::Rectangle<int> r);
    void layOutEasyView (juce::Rectangle<int> r);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuentaAudioProcessorEditor)
};
