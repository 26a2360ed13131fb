// Built when whisper.cpp was not found: no speech model can be loaded, so the
// vocal transcriber ends at once and voice commands report the model missing.
#include "rules/listening/SpeechModel.h"

std::unique_ptr<SpeechModel> loadSpeechModel (const juce::File&, bool)
{
    return nullptr;
}
