/*
 * Builds and lays out the window's top strip, wiring each control either to a callback the window
 * supplies or to a processor action. The engineer list's item ids are each entry's index in
 * engineerIds plus one, and fillEngineerList, onEngineerChanged and followProcessor keep the list,
 * engineerIds and the processor's current style in step. The lock button flips the mixLock
 * parameter, and showSnapshot redraws the button and the status label from that parameter and the
 * snapshot's map progress. EASY and PRO report the chosen view through onViewChosen, and
 * viewChanged sets their toggles back without notification.
 */
#include "editor/TopBar.h"

#include "assistant/AssistantConfig.h"
#include "chain/ParameterIds.h"
#include "editor/ControlStyle.h"
#include "editor/EngineerList.h"
#include "editor/LockStatus.h"
#include "editor/ThemePalette.h"
#include "editor/Tooltips.h"
#include "rules/RulebookFile.h"

namespace quenta
{
TopBar::TopBar (juce::Component& window, ProcessorActions& owner) : Panel (window), processor (owner)
{
    titleLabel.setText ("TAVELO", juce::dontSendNotification);
    titleLabel.setFont (uiFont (22.0f, true));
    titleLabel.setColour (juce::Label::textColourId, theme::accent);
    addAndMakeVisible (titleLabel);

    styleLabel (engineerLabel, theme::textDim, 12.0f);
    addAndMakeVisible (engineerLabel);

    // The list is filled before onChange is set, and its first selection sends no notification, so
    // building the list never calls pickEngineer.
    fillEngineerList();
    engineerBox.onChange = [this] { onEngineerChanged(); };
    engineerBox.setTooltip (tooltips::engineerBox);
    addAndMakeVisible (engineerBox);

    styleButton (speakButton, juce::Colour (0xff2b2410), theme::accent);
    speakButton.setTooltip (tooltips::speakButton);
    // A callback the window has not set makes its button do nothing instead of calling an empty
    // std::function.
    speakButton.onClick = [this] {
        if (onSpeakPressed)
            onSpeakPressed();
    };
    addAndMakeVisible (speakButton);
    readSpeechSwitch();

    // EASY and PRO read as one two-part switch.
    for (auto* button : { &easyButton, &proButton })
    {
        button->setClickingTogglesState (true);
        // Both buttons share one radio group id, so turning one on turns the other off, and a
        // click on the one already on leaves it on.
        button->setRadioGroupId (7);
        button->setColour (juce::TextButton::buttonOnColourId, theme::accent);
        button->setColour (juce::TextButton::textColourOnId, juce::Colour (0xff1a1205));
        addAndMakeVisible (*button);
    }
    easyButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    proButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    // EASY starts on without notification, so onViewChosen is not called while the window is still
    // being built.
    easyButton.setToggleState (true, juce::dontSendNotification);
    easyButton.setTooltip (tooltips::easyButton);
    proButton.setTooltip (tooltips::proButton);
    easyButton.onClick = [this] {
        if (onViewChosen)
            onViewChosen (false);
    };
    proButton.onClick = [this] {
        if (onViewChosen)
            onViewChosen (true);
    };

    styleButton (mixerButton, juce::Colour (0xff20242b), theme::accent);
    mixerButton.setTooltip (tooltips::mixerButton);
    mixerButton.onClick = [this] {
        if (onMixerPressed)
            onMixerPressed();
    };
    addAndMakeVisible (mixerButton);

    lockButton.setName ("mixlock");
    lockButton.setTooltip (tooltips::lockButton);
    lockButton.onClick = [this] { onLockPressed(); };
    addAndMakeVisible (lockButton);

    lockStatusLabel.setTooltip (tooltips::lockStatusLabel);
    lockStatusLabel.setJustificationType (juce::Justification::centred);
    lockStatusLabel.setFont (uiFont (11.0f, true));
    // The background starts fully transparent and stays so until the first showSnapshot sets the
    // status colour.
    lockStatusLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
    lockStatusLabel.setColour (juce::Label::textColourId, theme::textDim);
    addAndMakeVisible (lockStatusLabel);
}

void TopBar::resized()
{
    // The right-hand pieces take 410 pixels in all (148 + 8 + 64 + 6 + 108 + 4 + 66 + 6) and the
    // title takes 120, so a 960-wide content area leaves 430. The left side then takes 8 + 64 +
    // 190 + 12 = 274 of that, leaving 156, of which the speak button uses 126. At 860 wide only 56
    // pixels remain for it.
    auto bar = contentBounds();
    titleLabel.setBounds (bar.removeFromLeft (120));

    auto modePair = bar.removeFromRight (148);
    easyButton.setBounds (modePair.removeFromLeft (74));
    proButton.setBounds (modePair);
    bar.removeFromRight (8);
    mixerButton.setBounds (bar.removeFromRight (64));
    bar.removeFromRight (6);
    lockStatusLabel.setBounds (bar.removeFromRight (108).reduced (0, 3));
    bar.removeFromRight (4);
    lockButton.setBounds (bar.removeFromRight (66).reduced (0, 4));
    bar.removeFromRight (6);

    // The engineer list takes its width before the speak button, so a narrow
    // window shrinks the speak button first.
    bar.removeFromLeft (8);
    engineerLabel.setBounds (bar.removeFromLeft (64));
    engineerBox.setBounds (bar.removeFromLeft (190));
    bar.removeFromLeft (12);
    speakButton.setBounds (bar.removeFromLeft (126).reduced (0, 5));
}

void TopBar::viewChanged()
{
    // Both toggles are set without notification, so following a view change never calls
    // onViewChosen back.
    easyButton.setToggleState (! proView(), juce::dontSendNotification);
    proButton.setToggleState (proView(), juce::dontSendNotification);
}

void TopBar::followProcessor()
{
    // The engineer list follows the processor's engineer, so a pick whose
    // rulebook failed to load moves back, and a session's change shows here.
    const int index = engineerBox.getSelectedItemIndex();
    // The index is -1 when nothing is selected, and the guard then makes the selected id empty.
    const auto selected = juce::isPositiveAndBelow (index, engineerIds.size()) ? engineerIds[index] : juce::String();
    const auto current = processor.currentStyle();
    // A style that is missing from the list gives indexOf -1 and so id 0, which clears the
    // selection and shows "Pick an engineer".
    if (selected != current)
        engineerBox.setSelectedId (engineerIds.indexOf (current) + 1, juce::dontSendNotification);
}

void TopBar::showSnapshot (const UiSnapshot& snapshot)
{
    // The state is read from the parameter, not from the button, and the button is repainted only
    // when that state differs from what it last drew.
    const bool locked = processor.isOn (ParamId::mixLock);
    if (lockButton.locked != locked)
    {
        lockButton.locked = locked;
        lockButton.repaint();
    }

    // The status label's text and both of its colours all come from the one lockStatus result.
    const auto status = lockStatus (locked, snapshot.mapSettled, processor.autoLockDone(), snapshot.mapCoveredSeconds);
    lockStatusLabel.setText (status.text, juce::dontSendNotification);
    lockStatusLabel.setColour (juce::Label::backgroundColourId, status.background);
    lockStatusLabel.setColour (juce::Label::textColourId, status.textColour);
}

void TopBar::onLockPressed()
{
    // The new value is the opposite of the parameter's current state, not of the button's drawn
    // state.
    processor.setNormalisedNotifyingHost (ParamId::mixLock, processor.isOn (ParamId::mixLock) ? 0.0f : 1.0f);
}

void TopBar::fillEngineerList()
{
    // Combo box ids start at 1 because id 0 means no selection, so engineer i gets id i + 1.
    engineerIds = listEngineerIds (rulebooksFolder());
    for (int i = 0; i < engineerIds.size(); ++i)
        engineerBox.addItem (engineerDisplayName (engineerIds[i]), i + 1);
    engineerBox.setTextWhenNothingSelected ("Pick an engineer");
    // When the processor's style is not in the list, nothing is selected and the placeholder text
    // shows.
    if (const int index = engineerIds.indexOf (processor.currentStyle()); index >= 0)
        engineerBox.setSelectedId (index + 1, juce::dontSendNotification);
}

void TopBar::onEngineerChanged()
{
    const int index = engineerBox.getSelectedItemIndex();
    // The index is -1 when nothing is selected, and the guard then sends nothing. followProcessor
    // later matches the box to whichever style the processor ends up with.
    if (juce::isPositiveAndBelow (index, engineerIds.size()))
        processor.pickEngineer (engineerIds[index]);
}
} // namespace quenta
