#include "processor/QuentaAudioProcessor.h"

// Placeholder: the loader arrives with the rulebook work.
void QuentaAudioProcessor::loadRulebook (const juce::String&, bool)
{
    rulebookLoaded = false;
    rulebookStatus = "(recipe not found)";
}

void QuentaAudioProcessor::reloadRulebookIfChanged()
{
}
