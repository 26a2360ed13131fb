#include "editor/QuentaAudioProcessorEditor.h"

#include "editor/ControlStyle.h"
#include "editor/ThemePalette.h"
#include "editor/WindowHeights.h"
#include "processor/QuentaAudioProcessor.h"
#include "processor/WebAddressOpener.h"

#include <cmath>

using namespace quenta;

QuentaAudioProcessorEditor::LookAndFeelInstaller::LookAndFeelInstaller (juce::Component& window,
                                                                        QuentaLookAndFeel& lookAndFeel)
{
    pinDefaultTypeface();
    applyThemeColours (lookAndFeel);
    window.setLookAndFeel (&lookAndFeel);
}

QuentaAudioProcessorEditor::QuentaAudioProcessorEditor (QuentaAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      actions (owner)
{
    addAndMakeVisible (spectrum);
    addAndMakeVisible (meters);

    topBar.onViewChosen = [this] (bool pro) {
        if (pro)
            onProPressed();
        else
            onEasyPressed();
    };
    topBar.onMixerPressed = [this] { onMixerPressed(); };
    topBar.onSpeakPressed = [this] { onSpeakButtonPressed(); };
    plugins.onExpandedChanged = [this] { applyViewMode(); };
    plugins.showStatus = [this] (const juce::String& text) { voiceStatusLabel.setText (text, juce::dontSendNotification); };

    mixerView = std::make_unique<MixerView>();
    mixerView->onBack = [this] { onMixerBack(); };
    addChildComponent (*mixerView);

    styleButton (updateButton, juce::Colour (0x00000000), theme::accent);
    updateButton.onClick = [this] { onUpdatePressed(); };
    addChildComponent (updateButton);

    voiceStatusLabel.setJustificationType (juce::Justification::centredLeft);
    styleLabel (voiceStatusLabel, theme::accent, 12.5f);
    voiceStatusLabel.setAlpha (0.85f);
    addAndMakeVisible (voiceStatusLabel);

    // The window always opens in the Pro view; the choice is not remembered.
    proView = true;
    applyViewMode();

    // A height the user chose last time wins over the view's own.
    const auto display = windowSize::primaryDisplayUserHeight();
    targetHeight = windowSize::openingHeight (targetHeight, actions.savedEditorHeight(), display);
    animatedHeight = (float) targetHeight;
    setBounds (getX(), getY(), windowSize::widthFor (getWidth()), targetHeight);

    setResizable (true, true);
    setResizeLimits (windowSize::minWidth, windowSize::minHeight, windowSize::maxWidth, windowSize::maxResizeHeight (display));

    startTimer (33);
}

QuentaAudioProcessorEditor::~QuentaAudioProcessorEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);

    // The panels then go in reverse declaration order, each releasing its
    // parameter attachments before the controls they bind.
}

void QuentaAudioProcessorEditor::onEasyPressed()
{
    if (! proView)
        return;
    proView = false;
    applyViewMode();
}

void QuentaAudioProcessorEditor::onProPressed()
{
    if (proView)
        return;
    proView = true;
    applyViewMode();
}

void QuentaAudioProcessorEditor::onUpdatePressed()
{
    // The address comes from the update manifest, so it is opened only when
    // it is a plain web address; otherwise, or when there is none, the
    // product's own page.
    openWebAddress (actions.updateAddress(), "https://quenta.audio/", startProgram);
}

void QuentaAudioProcessorEditor::timerCallback()
{
    // The background glows drift with every tick.
    glowPhase += 0.05f;
    showUpdateNotice();

    for (auto* panel : panels)
        panel->followProcessor();

    settleWindowSize();

    snapshot = actions.makeSnapshot();
    for (auto* panel : panels)
        panel->showSnapshot (snapshot);
    showPitchStatus();

    // A settings file refused is told once, not on every tick it stays so.
    if (snapshot.settingsNoticeCount != settingsNoticesShown)
    {
        settingsNoticesShown = snapshot.settingsNoticeCount;
        voiceStatusLabel.setText (snapshot.settingsNotice, juce::dontSendNotification);
    }

    repaint();
}

void QuentaAudioProcessorEditor::showUpdateNotice()
{
    const auto version = actions.availableUpdateVersion();
    if (version.has_value())
        setTextIfChanged (updateButton, "Update available - get v" + *version + "  ->");
    updateButton.setVisible (version.has_value());
}

void QuentaAudioProcessorEditor::showPitchStatus()
{
    if (snapshot.pitchStatus == shownPitchStatus)
        return;
    shownPitchStatus = snapshot.pitchStatus;
    if (shownPitchStatus.isNotEmpty())
        voiceStatusLabel.setText (shownPitchStatus, juce::dontSendNotification);
}

void QuentaAudioProcessorEditor::settleWindowSize()
{
    // Some hosts size the window themselves while it opens; for the first
    // ticks the window insists on its own size.
    if (tickCount <= 15)
    {
        ++tickCount;
        if (getWidth() < windowSize::minWidth || getHeight() < targetHeight)
        {
            animatedHeight = (float) targetHeight;
            setBounds (getX(), getY(), juce::jmax (getWidth(), windowSize::minWidth), targetHeight);
        }
    }

    if (std::abs (animatedHeight - (float) targetHeight) > 0.5f)
    {
        animatedHeight += 0.3f * ((float) targetHeight - animatedHeight);
        setBounds (getX(), getY(), juce::jmax (getWidth(), windowSize::minWidth), juce::roundToInt (animatedHeight));
    }
}

void QuentaAudioProcessorEditor::onMixerPressed()
{
    mixerShown = ! mixerShown;
    mixerView->setVisible (mixerShown);
    if (mixerShown)
    {
        mixerView->setBounds (getLocalBounds());
        mixerView->toFront (false);
    }
    topBar.mixerButton.setColour (juce::TextButton::textColourOffId, mixerShown ? juce::Colour (0xffffd27a) : theme::accent);
    resized();
}

void QuentaAudioProcessorEditor::onMixerBack()
{
    mixerShown = false;
    mixerView->setVisible (false);
    topBar.mixerButton.setColour (juce::TextButton::textColourOffId, theme::accent);
    resized();
}
