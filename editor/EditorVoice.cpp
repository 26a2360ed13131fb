#include "editor/QuentaAudioProcessorEditor.h"

#include "editor/ControlStyle.h"

using namespace quenta;

namespace
{
// The ellipsis is one character, U+2026.
const juce::String listening = juce::String (juce::CharPointer_UTF8 ("Listening\xe2\x80\xa6"));
} // namespace

void QuentaAudioProcessorEditor::onSpeakButtonPressed()
{
    auto& button = topBar.speakButton;

    // Asked before every use of the microphone. A recording in progress goes
    // on until a press finds the model again.
    if (! voiceModelAvailable())
    {
        setTextIfChanged (button, "Mic not available");
        return;
    }

    if (voiceCapture.isRecording())
    {
        setTextIfChanged (button, "Speak to Juv");
        // The text may come back after the window has closed.
        voiceCapture.toggle ([window = juce::Component::SafePointer<QuentaAudioProcessorEditor> (this)] (bool ok, const juce::String& text)
        {
            if (window != nullptr)
                window->onSpeakTranscribed (ok, text);
        });
        return;
    }

    setTextIfChanged (button, listening + " tap to stop");
    voiceStatusLabel.setText (listening, juce::dontSendNotification);
    voiceCapture.toggle ([] (bool, const juce::String&) {});
}

void QuentaAudioProcessorEditor::onSpeakTranscribed (bool ok, const juce::String& text)
{
    // The transcription's own failure text is for the record, not the user.
    if (ok)
        applySpokenTweak (text);
    else
        voiceStatusLabel.setText ("Didn't catch that, tap and try again", juce::dontSendNotification);
}

void QuentaAudioProcessorEditor::applySpokenTweak (const juce::String& text)
{
    spokenTweaks.applySpokenTweak (text, proView);
}
