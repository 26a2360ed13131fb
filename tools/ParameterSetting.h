#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

// A parameter value given on the command line as ID=VALUE: a plain number
// within the parameter's range, 0/1 (or true/false, on/off) for a switch, and
// for a choice its index or its exact label.
struct ParameterSetting
{
    juce::String id;
    float plain = 0.0f;
};

// Reads "ID=VALUE" against the parameters of `processor`; nothing, with
// `error` saying why, for an unknown id or a value the parameter cannot take.
std::optional<ParameterSetting> parseParameterSetting (const juce::String& text, juce::AudioProcessor& processor,
                                                       juce::String& error);

// Sets each value through the parameter, as a host's automation would.
void applyParameterSettings (juce::AudioProcessor& processor, const std::vector<ParameterSetting>& settings);
