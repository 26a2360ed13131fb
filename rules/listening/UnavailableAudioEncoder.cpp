// Built when ONNX Runtime was not found: the classifier's model cannot run,
// so its engine ends at once and the rule engine names instruments its other
// ways (track name, spectrum).
#include "rules/listening/AudioEncoder.h"

std::unique_ptr<AudioEncoder> openAudioEncoder (const juce::File&)
{
    return nullptr;
}
