/*
 * Builds the settings controls once and binds mode, key, tempo, genre and Engage to their
 * parameters through attachments. The track-type box has no attachment: the shared track-type menu
 * fills it, onInstrumentChanged writes its parameter by hand, and every snapshot re-syncs it from
 * the raw parameter. The base Panel tracks the view. viewChanged shows or hides the Pro-only
 * controls, and resized either centres Engage alone or cuts two fixed-height rows from left to
 * right.
 */
#include "editor/SettingsRows.h"

#include "chain/ParameterIds.h"
#include "editor/ControlStyle.h"
#include "editor/ThemePalette.h"
#include "editor/TrackTypeMenu.h"
#include "editor/Tooltips.h"

namespace quenta
{
namespace
{
// Cuts strips of the given widths off the left of `row`, in order, for the
// controls; a null control is a gap.
void placeFromLeft (juce::Rectangle<int>& row, std::initializer_list<std::pair<juce::Component*, int>> strips)
{
    for (const auto& [control, width] : strips)
    {
        const auto strip = row.removeFromLeft (width);
        if (control != nullptr)
            control->setBounds (strip);
    }
}
} // namespace

SettingsRows::SettingsRows (juce::Component& window, ProcessorActions& owner) : Panel (window), processor (owner)
{
    using Combo = juce::AudioProcessorValueTreeState::ComboBoxAttachment;
    auto& parameters = processor.parameters();

    for (auto* label : { &modeLabel, &trackLabel })
    {
        styleLabel (*label, theme::textDim, 12.0f);
        addAndMakeVisible (*label);
    }

    modeBox.addItem ("Channel Strip", 1);
    modeBox.addItem ("Master Bus", 2);
    modeBox.setTooltip (tooltips::modeBox);
    addAndMakeVisible (modeBox);
    // The items must exist before the attachment, because creating the attachment sets the box
    // from the parameter's current value.
    modeAttachment = std::make_unique<Combo> (parameters, ParamId::mode, modeBox);

    fillTrackTypeMenu();
    instrumentBox.onChange = [this] { onInstrumentChanged(); };
    instrumentBox.setTooltip (tooltips::instrumentBox);
    // The box shows the choice index plus one, because a ComboBox id of 0 means nothing is
    // selected; for example, index 2 shows id 3. Setting it without notification keeps
    // onInstrumentChanged from running here.
    instrumentBox.setSelectedId ((int) processor.rawParameter (ParamId::instrument) + 1, juce::dontSendNotification);
    addAndMakeVisible (instrumentBox);

    for (auto* label : { &keyLabel, &tempoLabel, &genreLabel })
    {
        label->setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (*label);
    }

    // Each box is filled from its choice parameter's own list, with ids from 1, before its
    // attachment is made. A parameter that is not a choice leaves its box empty.
    for (auto [box, id, attachment, tooltip] : { std::tuple { &keyBox, ParamId::key, &keyAttachment, tooltips::keyBox },
                                                 { &tempoBox, ParamId::tempoSrc, &tempoAttachment, tooltips::tempoBox },
                                                 { &genreBox, ParamId::genre, &genreAttachment, tooltips::genreBox } })
    {
        box->setTooltip (tooltip);
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (id)))
            box->addItemList (choice->choices, 1);
        addAndMakeVisible (*box);
        *attachment = std::make_unique<Combo> (parameters, id, *box);
    }

    engageToggle.setTooltip (tooltips::engageToggle);
    addAndMakeVisible (engageToggle);
    engageAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (parameters, ParamId::engage,
                                                                                               engageToggle);
    relistenButton.onClick = [this] { onRelistenPressed(); };
    relistenButton.setTooltip (tooltips::relistenButton);
    addAndMakeVisible (relistenButton);
}

SettingsRows::~SettingsRows() = default;

void SettingsRows::resized()
{
    auto r = contentBounds();
    if (! proView())
    {
        // Easy view: Engage alone, 180 by 42, centred in the content; viewChanged has hidden
        // everything else.
        engageToggle.setBounds (r.withSizeKeepingCentre (180, 42));
        return;
    }

    auto row = r.removeFromTop (26);
    // These widths add up to 506 pixels. Re-listen then takes the rightmost 84 pixels of whatever
    // is left of the row.
    placeFromLeft (row, { { &modeLabel, 46 }, { &modeBox, 150 }, { nullptr, 12 }, { &trackLabel, 40 },
                          { &instrumentBox, 150 }, { nullptr, 12 }, { &engageToggle, 96 } });
    relistenButton.setBounds (row.removeFromRight (84));
    r.removeFromTop (8);

    // The second row comes after an 8-pixel gap, which is the 26 + 8 + 26 counted in proHeight.
    row = r.removeFromTop (26);
    placeFromLeft (row, { { &keyLabel, 34 }, { &keyBox, 160 }, { nullptr, 12 }, { &tempoLabel, 52 }, { &tempoBox, 140 },
                          { nullptr, 16 }, { &genreLabel, 46 }, { &genreBox, 180 } });
}

void SettingsRows::viewChanged()
{
    // engageToggle is left out of this list, so it stays visible in both views.
    for (auto* component : std::initializer_list<juce::Component*> {
             &modeLabel, &modeBox, &trackLabel, &instrumentBox, &keyLabel, &keyBox, &tempoLabel, &tempoBox,
             &genreLabel, &genreBox, &relistenButton })
        component->setVisible (proView());
}

void SettingsRows::showSnapshot (const UiSnapshot&)
{
    // The snapshot is not read. The value comes straight from the parameter, so changes made by
    // the host or by automation reach the box, and the box is set quietly so the value is not
    // written back.
    const int instrumentId = (int) processor.rawParameter (ParamId::instrument) + 1;
    if (instrumentBox.getSelectedId() != instrumentId)
        instrumentBox.setSelectedId (instrumentId, juce::dontSendNotification);
}

void SettingsRows::onRelistenPressed()
{
    // Resetting the mix state also unlocks a locked mix.
    processor.resetMixState();
}

void SettingsRows::fillTrackTypeMenu()
{
    quenta::fillTrackTypeMenu (instrumentBox);
}

void SettingsRows::onInstrumentChanged()
{
    const int id = instrumentBox.getSelectedId();
    // Id 0 means the box has no selection, and then nothing is written.
    if (id <= 0)
        return;

    // The track type is chosen by hand, so a pick is a whole change: no gesture.
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters().getParameter (ParamId::instrument));
    // Picking the type that is already set does not notify the host.
    if (choice == nullptr || id == choice->getIndex() + 1)
        return;
    // For example, id 3 sets choice index 2, passed on as the host's normalised value.
    choice->setValueNotifyingHost (choice->convertTo0to1 ((float) (id - 1)));
}
} // namespace quenta
