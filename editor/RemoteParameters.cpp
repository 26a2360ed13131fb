/*
 * Reads and writes another instance's parameters through the hub record's withParameters, which
 * hands over that instance's parameter tree; both writers share writeRemote and differ only in how
 * the value is normalised.
 */
#include "editor/RemoteParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace quenta
{
namespace
{
template <typename Normalise>
bool writeRemote (const QuentaHub::Instance& record, const char* parameterId, Normalise&& normalise)
{
    bool written = false;
    record.withParameters ([&] (juce::AudioProcessorValueTreeState& tree) {
        if (auto* parameter = tree.getParameter (parameterId))
        {
            // Clamped to 0..1, so 1.3 is written as 1; written stays false when the callback never
            // runs or the id is unknown.
            parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalise (*parameter)));
            written = true;
        }
    });
    return written;
}
} // namespace

bool setRemoteNormalised (const QuentaHub::Instance& record, const char* parameterId, float normalised)
{
    return writeRemote (record, parameterId, [normalised] (juce::RangedAudioParameter&) { return normalised; });
}

std::optional<float> remoteNormalised (const QuentaHub::Instance& record, const char* parameterId)
{
    std::optional<float> value;
    record.withParameters ([&] (juce::AudioProcessorValueTreeState& tree) {
        if (auto* parameter = tree.getParameter (parameterId))
            value = parameter->getValue();
    });
    return value;
}

bool setRemoteValue (const QuentaHub::Instance& record, const char* parameterId, float value)
{
    // convertTo0to1 maps units through the parameter's range: -6 on a linear -24..24 range becomes
    // 0.375.
    return writeRemote (record, parameterId,
                        [value] (juce::RangedAudioParameter& parameter) { return parameter.convertTo0to1 (value); });
}
} // namespace quenta
