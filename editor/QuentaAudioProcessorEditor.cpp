#include "editor/QuentaAudioProcessorEditor.h"

#include "processor/QuentaAudioProcessor.h"

QuentaAudioProcessorEditor::QuentaAudioProcessorEditor (QuentaAudioProcessor& processor)
    : juce::AudioProcessorEditor (processor),
      generic (processor)
{
    addAndMakeVisible (generic);
    setSize (520, 640);
}

void QuentaAudioProcessorEditor::resized()
{
    generic.setBounds (getLocalBounds());
}
