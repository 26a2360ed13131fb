#include "editor/QuentaAudioProcessorEditor.h"

#include "processor/QuentaAudioProcessor.h"

QuentaAudioProcessorEditor::QuentaAudioProcessorEditor (QuentaAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      generic (owner)
{
    addAndMakeVisible (generic);
    setSize (520, 640);
}

void QuentaAudioProcessorEditor::resized()
{
    generic.setBounds (getLocalBounds());
}
