/*
 * Runs the reference-matching row: a first press of Match starts a capture in the processor, a
 * second asks for analysis, and followProcessor picks up the finished result on a later call. A
 * finished rulebook is written under the session id, loaded, and held in pendingReference while
 * Keep and Dismiss show. Keep's naming dialog writes the same text under the typed name; its
 * result and Dismiss both clear the offer and hide the two buttons.
 */
#include "editor/ReferenceRow.h"

#include "chain/ReferenceCapture.h"
#include "editor/ControlStyle.h"
#include "editor/ReadoutText.h"
#include "editor/ThemePalette.h"
#include "editor/Tooltips.h"
#include "rules/RulebookFile.h"

namespace quenta
{
namespace
{
// What the system said when the file could not be written (a full disk, a
// read-only folder), which a guess at the cause would hide.
juce::String whyNotWritten (const WrittenRulebook& saved)
{
    // Prefers the problem the write reported; only when that is empty does it fall back to naming
    // the file's full path.
    return " - " + (saved.problem.isNotEmpty() ? saved.problem : juce::String ("cannot write ") + saved.file.getFullPathName());
}
} // namespace

ReferenceRow::ReferenceRow (juce::Component& window, ProcessorActions& owner)
    : Panel (window), keepButton (juce::String::fromUTF8 ("Keep ✦")), processor (owner)
{
    styleButton (matchButton, theme::panel, theme::accent);
    matchButton.onClick = [this] { onMatchPressed(); };
    matchButton.setTooltip (tooltips::matchButton);
    styleLabel (refStatusLabel, theme::textDim, 11.5f);
    // Children are added hidden; viewChanged decides which ones show.
    addChildComponent (matchButton);
    addChildComponent (refStatusLabel);

    styleButton (keepButton, theme::withAlphaByte (theme::accent, 0x40), theme::accent);
    keepButton.onClick = [this] { onKeepPressed(); };
    keepButton.setTooltip (tooltips::keepButton);
    keepButton.setVisible (false);
    addChildComponent (keepButton);
    styleButton (dismissButton, theme::panel, theme::textDim);
    dismissButton.onClick = [this] { onDismissPressed(); };
    dismissButton.setTooltip (tooltips::dismissButton);
    dismissButton.setVisible (false);
    addChildComponent (dismissButton);
}

// The dialog is never added as a child of this row, so it is deleted here if still open; once it
// has closed the SafePointer is null and the delete does nothing.
ReferenceRow::~ReferenceRow()
{
    // A naming dialog asks about this window's reference: it goes with it.
    delete saveDialog.getComponent();
}

void ReferenceRow::viewChanged()
{
    matchButton.setVisible (proView());
    refStatusLabel.setVisible (proView());

    // Keep and Dismiss belong to the Pro view, where a waiting reference brings them back.
    if (! proView())
        showKeepAndDismiss (false);
    else if (pendingReference.isNotEmpty())
        showKeepAndDismiss (true);
}

void ReferenceRow::resized()
{
    auto row = contentBounds();
    // Match takes 130 px on the left, Dismiss and Keep 66 and 74 on the right, reserved even while
    // hidden, so the status text keeps its width whether or not an offer waits.
    matchButton.setBounds (row.removeFromLeft (130).reduced (0, 1));
    row.removeFromLeft (8);
    dismissButton.setBounds (row.removeFromRight (66).reduced (1, 1));
    keepButton.setBounds (row.removeFromRight (74).reduced (1, 1));
    refStatusLabel.setBounds (row.withTrimmedRight (6));
}

void ReferenceRow::setStatus (const juce::String& text)
{
    refStatusLabel.setText (text, juce::dontSendNotification);
}

void ReferenceRow::showKeepAndDismiss (bool shown)
{
    // Both buttons also require the Pro view, so asking to show them outside it leaves them
    // hidden.
    keepButton.setVisible (shown && proView());
    dismissButton.setVisible (shown && proView());
}

void ReferenceRow::onMatchPressed()
{
    // The press toggles on the processor's capture state, not on the button's label.
    if (processor.referenceCaptureState() == ReferenceCapture::recording)
    {
        processor.requestReferenceAnalysis();
        setTextIfChanged (matchButton, "Match a song");
        setStatus ("analysing...");
        return;
    }

    processor.beginReferenceCapture();
    setTextIfChanged (matchButton, "Stop listening");
    setStatus ("listening to the song...");
}

void ReferenceRow::followProcessor()
{
    // While recording, each call refreshes the elapsed time, truncated: 12.9 s shows as "12s".
    if (processor.referenceCaptureState() == ReferenceCapture::recording)
        setStatus ("listening... " + juce::String (readoutText::truncated (processor.capturedSeconds()))
                   + "s  (tap Stop when the song is done)");

    if (const auto finished = processor.takeFinishedReference())
        applyFinishedReference (*finished);
}

void ReferenceRow::applyFinishedReference (const ProcessorActions::FinishedReference& finished)
{
    // The button is reset first so every outcome leaves it ready for a new capture; too short is
    // checked before an empty result.
    setTextIfChanged (matchButton, "Match a song");
    if (finished.tooShort)
    {
        setStatus ("needs at least 2 seconds of audio - try again");
        return;
    }
    if (finished.rulebookJson.isEmpty())
    {
        setStatus ("analysis failed - try again with a longer clip");
        return;
    }

    // Only a file this write made is loaded: an older reference of the same
    // name must not pass for the new one.
    const auto saved = writeRulebookFile (sessionReferenceId, finished.rulebookJson);
    if (saved.written && saved.file.existsAsFile())
        processor.loadRulebook (sessionReferenceId);

    // The offer is kept and Keep shown even when the write failed, with the reason in the status.
    pendingReference = finished.rulebookJson;
    setStatus (saved.written ? juce::String ("* applied - mix with it. Like it? Hit Keep.")
                             : "could not apply the reference" + whyNotWritten (saved));
    showKeepAndDismiss (true);
}

void ReferenceRow::onKeepPressed()
{
    if (pendingReference.isNotEmpty())
        showRefSaveDialog (pendingReference);
}

void ReferenceRow::showRefSaveDialog (const juce::String& json)
{
    auto* dialog = new juce::AlertWindow ("Keep this sound *", "Give it a name and it goes into your rulebooks.",
                                          juce::MessageBoxIconType::NoIcon);
    dialog->addTextEditor ("name", "My Reference", "Name:");
    dialog->addButton ("Save", 1);
    dialog->addButton ("Cancel", 0);
    // saveDialog tracks the dialog for the destructor; enterModalState's last argument has the
    // framework delete it once dismissed.
    saveDialog = dialog;

    // The dialog may outlive the window: the completion checks that both are still there.
    dialog->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [row = juce::Component::SafePointer<ReferenceRow> (this),
                                  window = juce::Component::SafePointer<juce::AlertWindow> (dialog), json] (int result) {
                                     // json is captured by value, so Save writes the text offered
                                     // when Keep was pressed; a dialog already gone yields an
                                     // empty name, which saves nothing.
                                     if (row != nullptr)
                                         row->onRefSaveDialogResult (
                                             result, window != nullptr ? window->getTextEditorContents ("name") : juce::String(),
                                             json);
                                 }),
                             true);
}

void ReferenceRow::onRefSaveDialogResult (int result, const juce::String& typedName, const juce::String& json)
{
    const auto name = typedName.trim();
    // Save with a name that is blank after trimming writes nothing, yet still drops the offer
    // below, as Cancel does.
    if (result == 1 && name.isNotEmpty())
    {
        const auto saved = writeRulebookFile (name, json);
        if (saved.written && saved.file.existsAsFile())
        {
            // Loads by the written file's base name rather than the typed text, so the id matches
            // the file on disk.
            processor.loadRulebook (saved.file.getFileNameWithoutExtension());
            setStatus ("saved as \"" + name + "\" *");
        }
        else
        {
            setStatus ("could not save \"" + name + "\"" + whyNotWritten (saved));
        }
    }

    pendingReference.clear();
    showKeepAndDismiss (false);
    saveDialog = nullptr;
}

void ReferenceRow::onDismissPressed()
{
    // Only the offer is dropped; the session reference loaded in applyFinishedReference stays
    // loaded.
    pendingReference.clear();
    showKeepAndDismiss (false);
    setStatus ("dropped - press Match to try another song");
}
} // namespace quenta
