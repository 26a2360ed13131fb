#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class QuentaAudioProcessor;

// The plug-in window. Until its own views exist it shows every parameter in
// the framework's generic layout.
class QuentaAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit QuentaAudioProcessorEditor (QuentaAudioProcessor&);

    void resized() override;

private:
    juce::GenericAudioProcessorEditor generic;
};
