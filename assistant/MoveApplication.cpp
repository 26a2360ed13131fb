/*
 * Writes the moves of a service reply onto the plug-in's parameters. Only the parameters the
 * prompt offers are accepted, and every value written is clamped to the normalised range.
 */
#include "assistant/MoveApplication.h"

#include "assistant/AssistantPrompt.h"

#include <cmath>

namespace quenta
{
void setParameterNotifying (juce::RangedAudioParameter& parameter, float normalisedValue)
{
    parameter.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalisedValue));
}

float choiceIndexToNormalised (const juce::AudioParameterChoice& choice, float index)
{
    const int last = choice.choices.size() - 1;
    // Maps index i of a list with n entries to i / (n - 1): with three choices, index 1 gives 0.5.
    // A list with one entry or none gives 0 instead of dividing by zero.
    return last > 0 ? index / static_cast<float> (last) : 0.0f;
}

bool applyMove (juce::AudioProcessorValueTreeState& parameters, const PluginMicClient::Move& move)
{
    // The model is only told about a handful of parameters; anything else it
    // names (the engage switch, the lock, the chain mode...) is not its to move.
    if (! isAssistantParameter (move.param))
        return false;

    auto* parameter = parameters.getParameter (move.param);
    if (parameter == nullptr)
        return false;

    float target;
    if (move.absolute)
    {
        // An infinite or NaN value skips the whole move and returns false.
        if (! std::isfinite (move.value))
            return false;
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
            target = choiceIndexToNormalised (*choice, move.value);
        else
            target = move.value;
    }
    else
    {
        // An unknown or missing amount counts as medium, and any direction other than "up" moves
        // down. For example, a value of 0.5 with a medium "up" move becomes 0.64.
        const float step = move.amount == "small" ? kSmallMoveStep
                         : move.amount == "large" ? kLargeMoveStep
                                                  : kMediumMoveStep;
        target = parameter->getValue() + (move.direction == "up" ? step : -step);
    }

    setParameterNotifying (*parameter, target);
    return true;
}

void applyMoves (juce::AudioProcessorValueTreeState& parameters, const std::vector<PluginMicClient::Move>& moves)
{
    for (const auto& move : moves)
        applyMove (parameters, move);
}
} // namespace quenta
