#include "editor/QuentaAudioProcessorEditor.h"

#include "assistant/AssistantConfig.h"
#include "chain/ParameterIds.h"
#include "editor/ThemePalette.h"
#include "editor/UiFont.h"
#include "editor/WindowHeights.h"
#include "processor/QuentaAudioProcessor.h"

#include <cmath>
#include <iterator>

using namespace quenta;

namespace
{
void styleLabel (juce::Label& label, juce::Colour colour, float height)
{
    label.setColour (juce::Label::textColourId, colour);
    label.setFont (uiFont (height));
}

void styleButton (juce::TextButton& button, juce::Colour buttonColour, juce::Colour textColour)
{
    button.setColour (juce::TextButton::buttonColourId, buttonColour);
    button.setColour (juce::TextButton::textColourOffId, textColour);
}

const char* const roleItems[] { "Auto (TAVELO decides)", "Lead", "Harmonic support", "Foundation",
                                "Rhythmic", "Textural", "Accent" };
} // namespace

template <typename Attachment, typename Control>
void QuentaAudioProcessorEditor::attach (const char* parameterId, Control& control)
{
    struct Owned : AttachmentSlot
    {
        Owned (juce::AudioProcessorValueTreeState& state, const char* id, Control& c) : attachment (state, id, c) {}
        Attachment attachment;
    };
    jassert (attachmentsMade < numAttachments);
    attachments[(size_t) attachmentsMade++] = std::make_unique<Owned> (audioProcessor.parameters, parameterId, control);
}

QuentaAudioProcessorEditor::QuentaAudioProcessorEditor (QuentaAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      audioProcessor (owner),
      keepButton (juce::String::fromUTF8 ("Keep ✦"))
{
    using Combo = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    using Toggle = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using Knob = juce::AudioProcessorValueTreeState::SliderAttachment;

    pinDefaultTypeface();
    applyThemeColours (lookAndFeel);
    setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (spectrum);
    addAndMakeVisible (meters);

    titleLabel.setText ("TAVELO", juce::dontSendNotification);
    titleLabel.setFont (uiFont (22.0f, true));
    titleLabel.setColour (juce::Label::textColourId, theme::accent);
    addAndMakeVisible (titleLabel);

    for (auto* label : { &modeLabel, &engineerLabel, &trackLabel })
    {
        styleLabel (*label, theme::textDim, 12.0f);
        addAndMakeVisible (*label);
    }

    modeBox.addItem ("Channel Strip", 1);
    modeBox.addItem ("Master Bus", 2);
    addAndMakeVisible (modeBox);
    attach<Combo> (ParamId::mode, modeBox);

    fillEngineerList();
    engineerBox.onChange = [this] { onEngineerChanged(); };
    addAndMakeVisible (engineerBox);

    styleButton (speakButton, juce::Colour (0xff2b2410), theme::accent);
    speakButton.onClick = [this] { onSpeakButtonPressed(); };
    addAndMakeVisible (speakButton);
    readSpeechSwitch();

    fillTrackTypeMenu();
    instrumentBox.onChange = [this] { onInstrumentChanged(); };
    instrumentBox.setSelectedId ((int) audioProcessor.rawParameter (ParamId::instrument) + 1, juce::dontSendNotification);
    addAndMakeVisible (instrumentBox);

    for (auto* label : { &keyLabel, &tempoLabel, &genreLabel })
    {
        label->setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (*label);
    }

    for (auto [box, id] : { std::pair { &keyBox, ParamId::key }, { &tempoBox, ParamId::tempoSrc }, { &genreBox, ParamId::genre } })
    {
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (audioProcessor.parameters.getParameter (id)))
            box->addItemList (choice->choices, 1);
        addAndMakeVisible (*box);
        attach<Combo> (id, *box);
    }

    addAndMakeVisible (engageToggle);
    attach<Toggle> (ParamId::engage, engageToggle);
    relistenButton.onClick = [this] { onRelistenPressed(); };
    addAndMakeVisible (relistenButton);

    // EASY and PRO read as one two-part switch.
    for (auto* button : { &easyButton, &proButton })
    {
        button->setClickingTogglesState (true);
        button->setRadioGroupId (7);
        button->setColour (juce::TextButton::buttonOnColourId, theme::accent);
        button->setColour (juce::TextButton::textColourOnId, juce::Colour (0xff1a1205));
        addAndMakeVisible (*button);
    }
    easyButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    proButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    easyButton.setToggleState (true, juce::dontSendNotification);
    easyButton.onClick = [this] { onEasyPressed(); };
    proButton.onClick = [this] { onProPressed(); };

    styleButton (mixerButton, juce::Colour (0xff20242b), theme::accent);
    mixerButton.onClick = [this] { onMixerPressed(); };
    addAndMakeVisible (mixerButton);

    lockButton.setName ("mixlock");
    lockButton.onClick = [this] { onLockPressed(); };
    addAndMakeVisible (lockButton);

    // The room view is created and added hidden here once it exists; its
    // Back button returns through onMixerBack.

    styleButton (updateButton, juce::Colour (0x00000000), theme::accent);
    updateButton.onClick = [this] { onUpdatePressed(); };
    addChildComponent (updateButton);

    voiceStatusLabel.setJustificationType (juce::Justification::centredLeft);
    styleLabel (voiceStatusLabel, theme::accent, 12.5f);
    voiceStatusLabel.setAlpha (0.85f);
    addAndMakeVisible (voiceStatusLabel);

    pluginsToggle.onClick = [this] { onPluginsTogglePressed(); };
    addChildComponent (pluginsToggle);
    for (int row = 0; row < numJobRows; ++row)
    {
        addChildComponent (jobLabels[(size_t) row]);
        refreshJobRow (row);
        jobBoxes[(size_t) row].onChange = [this, row] { onJobChoiceChanged (row); };
        addChildComponent (jobBoxes[(size_t) row]);
        jobOpenButtons[(size_t) row].setButtonText ("Open");
        jobOpenButtons[(size_t) row].onClick = [this, row] { onJobOpenPressed (row); };
        addChildComponent (jobOpenButtons[(size_t) row]);
    }
    pluginSearch.onTextChange = [this] { onPluginSearchChanged(); };
    addChildComponent (pluginSearch);

    const std::pair<juce::ToggleButton*, const char*> toggles[] {
        { &pitchToggle, ParamId::pitch },           { &pitchModeToggle, ParamId::pitchMode },   { &cleanVocalToggle, ParamId::cleanVocal },
        { &autoEqToggle, ParamId::autoEq },         { &autoCompToggle, ParamId::autoComp },     { &autoSatToggle, ParamId::autoSat },
        { &autoPanToggle, ParamId::autoPan },       { &autoSendsToggle, ParamId::autoSends },   { &riderToggle, ParamId::rider },
        { &autoCorrectToggle, ParamId::autoCorrect }, { &advParallelToggle, ParamId::advParallel }, { &advGlueToggle, ParamId::advGlue },
        { &autoRideOnToggle, ParamId::autoRideOn }, { &polarityFlipToggle, ParamId::polarityFlip }, { &gentleGateToggle, ParamId::gentleGate },
    };
    for (const auto& [toggle, id] : toggles)
    {
        addChildComponent (*toggle);
        if (toggle == &polarityFlipToggle)
            addChildComponent (proLabel);
    }
    for (const auto& [toggle, id] : toggles)
        attach<Toggle> (id, *toggle);
    installTooltips();

    for (size_t k = 0; k < knobs.size(); ++k)
    {
        // Added before it is styled: the knob sets its text box up from the
        // look-and-feel it finds at that moment, the window's only once it
        // is a child.
        auto& knob = knobs[k];
        addChildComponent (knob);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, true, 52, 14);

        auto& caption = knobCaptions[k];
        caption.setText (knobSpecs[k].caption, juce::dontSendNotification);
        caption.setJustificationType (juce::Justification::centred);
        styleLabel (caption, theme::textDim, 11.0f);
        addChildComponent (caption);

        attach<Knob> (knobSpecs[k].parameterId, knob);
    }
    installKnobDragStarts();

    useLabel.setColour (juce::Label::textColourId, theme::textDim);
    addChildComponent (useLabel);

    decisionLog.setJustificationType (juce::Justification::topLeft);
    decisionLog.setColour (juce::Label::textColourId, theme::text);
    logViewport.setViewedComponent (&decisionLog, false);
    logViewport.setScrollBarsShown (true, false);
    logViewport.setScrollBarThickness (8);
    addAndMakeVisible (logViewport);

    lockStatusLabel.setJustificationType (juce::Justification::centred);
    lockStatusLabel.setFont (uiFont (11.0f, true));
    lockStatusLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
    lockStatusLabel.setColour (juce::Label::textColourId, theme::textDim);
    addAndMakeVisible (lockStatusLabel);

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

    styleButton (copyButton, juce::Colour (0x00000000), theme::textDim);
    copyButton.onClick = [this] { onCopyPressed(); };
    addChildComponent (copyButton);

    styleButton (matchButton, theme::panel, theme::accent);
    matchButton.onClick = [this] { onMatchPressed(); };
    styleLabel (refStatusLabel, theme::textDim, 11.5f);
    addChildComponent (matchButton);
    addChildComponent (refStatusLabel);

    styleButton (keepButton, theme::withAlphaByte (theme::accent, 0x40), theme::accent);
    keepButton.onClick = [this] { onKeepPressed(); };
    keepButton.setVisible (false);
    addChildComponent (keepButton);
    styleButton (dismissButton, theme::panel, theme::textDim);
    dismissButton.onClick = [this] { onDismissPressed(); };
    dismissButton.setVisible (false);
    addChildComponent (dismissButton);

    // The window always opens in the Pro view; the choice is not remembered.
    proView = true;
    easyButton.setToggleState (false, juce::dontSendNotification);
    proButton.setToggleState (true, juce::dontSendNotification);
    applyViewMode();

    // A height the user chose last time wins over the view's own.
    const auto display = windowSize::primaryDisplayUserHeight();
    targetHeight = windowSize::openingHeight (targetHeight, audioProcessor.savedEditorHeight.load(), display);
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

    // Each attachment goes before the control it binds, last made first.
    for (auto slot = attachments.rbegin(); slot != attachments.rend(); ++slot)
        slot->reset();

    // The hosted plug-in windows close here, row 6 first, once they exist;
    // the remaining members then go in reverse declaration order.
}

void QuentaAudioProcessorEditor::onLockPressed()
{
    // A click is a whole change on its own, so no gesture brackets it.
    if (auto* lock = audioProcessor.parameters.getParameter (ParamId::mixLock))
        lock->setValueNotifyingHost (lock->getValue() > 0.5f ? 0.0f : 1.0f);
}

void QuentaAudioProcessorEditor::onRelistenPressed()
{
    // Resetting the mix state also unlocks a locked mix.
    audioProcessor.resetMixState();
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
    juce::String address;
    if (audioProcessor.updateInfo != nullptr)
    {
        const juce::ScopedLock hold (audioProcessor.updateInfo->lock);
        address = audioProcessor.updateInfo->downloadUrl;
    }
    if (address.isEmpty())
        address = "https://quenta.audio/";
    juce::URL (address).launchInDefaultBrowser();
}

void QuentaAudioProcessorEditor::onKnobDragStart (int knobIndex)
{
    // The press itself claims the knob, before any movement, so the rule
    // engine stops moving what the user has taken in hand.
    if (const auto flag = knobSpecs[(size_t) knobIndex].dragOverride)
        audioProcessor.userOverrides[(size_t) *flag].store (true, std::memory_order_release);
}

void QuentaAudioProcessorEditor::installKnobDragStarts()
{
    for (size_t k = 0; k < knobs.size(); ++k)
    {
        if (knobSpecs[k].dragOverride.has_value())
            knobs[k].onDragStart = [this, k] { onKnobDragStart ((int) k); };
        else
            knobs[k].onDragStart = nullptr;
    }
}

void QuentaAudioProcessorEditor::timerCallback()
{
    glowPhase += 0.05f;
    refreshNotices();
    settleWindowSize();
    followHandDrivenParameters();
    refreshReadout();
    // The background glows drift with every tick.
    repaint();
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

void QuentaAudioProcessorEditor::followHandDrivenParameters()
{
    const int instrumentId = (int) audioProcessor.rawParameter (ParamId::instrument) + 1;
    if (instrumentBox.getSelectedId() != instrumentId)
        instrumentBox.setSelectedId (instrumentId, juce::dontSendNotification);

    if (const bool locked = audioProcessor.isOn (ParamId::mixLock); lockButton.locked != locked)
    {
        lockButton.locked = locked;
        lockButton.repaint();
    }
}

// What arrives in the places below: the engineer list and the track-type
// menu with their choices; the speak button and its voice status; the room
// view; the plug-in job panel and the reference row; the Viewing and Role
// lists of the track viewer; the tooltips; the readout with its copy button
// and the notices the timer keeps current.

void QuentaAudioProcessorEditor::fillEngineerList() {}
void QuentaAudioProcessorEditor::fillTrackTypeMenu() {}
void QuentaAudioProcessorEditor::onEngineerChanged() {}
void QuentaAudioProcessorEditor::onInstrumentChanged() {}
void QuentaAudioProcessorEditor::onSpeakButtonPressed() {}
void QuentaAudioProcessorEditor::onMixerPressed() {}
void QuentaAudioProcessorEditor::onMixerBack() {}
void QuentaAudioProcessorEditor::onPluginsTogglePressed() {}
void QuentaAudioProcessorEditor::refreshJobRow (int) {}
void QuentaAudioProcessorEditor::onJobChoiceChanged (int) {}
void QuentaAudioProcessorEditor::onJobOpenPressed (int) {}
void QuentaAudioProcessorEditor::onPluginSearchChanged() {}
void QuentaAudioProcessorEditor::onViewingChanged() {}
void QuentaAudioProcessorEditor::onRoleChanged() {}
void QuentaAudioProcessorEditor::onCopyPressed() {}
void QuentaAudioProcessorEditor::onMatchPressed() {}
void QuentaAudioProcessorEditor::onKeepPressed() {}
void QuentaAudioProcessorEditor::onDismissPressed() {}
void QuentaAudioProcessorEditor::installTooltips() {}
void QuentaAudioProcessorEditor::fitDecisionLog() {}
void QuentaAudioProcessorEditor::refreshNotices() {}
void QuentaAudioProcessorEditor::refreshReadout() {}
