#pragma once

#include "assistant/PluginMicClient.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace quenta
{
// Relative steps of a service move, in normalised parameter units.
inline constexpr float kSmallMoveStep = 0.07f;
inline constexpr float kMediumMoveStep = 0.14f;
inline constexpr float kLargeMoveStep = 0.25f;

// Every write of the assistant: the normalised value clamped to [0, 1], set
// with host notification and without a change gesture around it.
void setParameterNotifying (juce::RangedAudioParameter& parameter, float normalisedValue);

// A choice index as the choice parameter's normalised value.
float choiceIndexToNormalised (const juce::AudioParameterChoice& choice, float index);

// Applies one move of a service reply. A move naming a parameter the prompt
// does not offer, or one this instance does not have, is skipped (false).
bool applyMove (juce::AudioProcessorValueTreeState& parameters, const PluginMicClient::Move& move);

// Applies the moves in order; skipped moves do not stop the others.
void applyMoves (juce::AudioProcessorValueTreeState& parameters, const std::vector<PluginMicClient::Move>& moves);
} // namespace quenta
