/*
 * Turns command-line ID=VALUE text into a ParameterSetting. It looks up a ranged parameter with
 * that id, then checks the value by the parameter's kind: choice, switch or plain range.
 * applyParameterSettings later sets the stored plain values through the processor's parameters.
 */
#include "ParameterSetting.h"

#include <cmath>
#include <cstdlib>

namespace
{
// A linear search that returns the first ranged parameter with the id; parameters that are not
// ranged are never matched.
juce::RangedAudioParameter* parameterWithId (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->getParameterID() == id)
            return ranged;
    return nullptr;
}

// The whole text as one finite number, or nothing.
std::optional<double> numberIn (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    if (utf8.empty())
        return std::nullopt;

    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);
    // strtod must consume the whole trimmed text, so "3dB" fails, as do "inf" and "nan" once
    // parsed, while "1e2" passes.
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}
} // namespace

std::optional<ParameterSetting> parseParameterSetting (const juce::String& text, juce::AudioProcessor& processor,
                                                       juce::String& error)
{
    const auto equals = text.indexOfChar ('=');
    // A result of -1 (no '=') and of 0 (an empty id, as in "=3") are both refused.
    if (equals <= 0)
    {
        error = "--set needs ID=VALUE, not " + quoted (text);
        return std::nullopt;
    }

    const auto id = text.substring (0, equals);
    // Everything after the first '=' is the value, so "a=b=c" gives the value "b=c".
    const auto valueText = text.substring (equals + 1);
    auto* parameter = parameterWithId (processor, id);
    if (parameter == nullptr)
    {
        error = "no parameter has the id " + quoted (id) + " (--list-parameters names them)";
        return std::nullopt;
    }

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        // Exact labels are tried before indices, so a label that looks like a number wins. With
        // choices Off, Soft, Hard: "Hard" gives 2 and "1" gives 1, while "1.5" and "3" fail.
        const auto index = choice->choices.indexOf (valueText);
        if (index >= 0)
            return ParameterSetting { id, (float) index };

        if (const auto number = numberIn (valueText); number && *number == std::floor (*number) && *number >= 0.0
                                                       && *number < choice->choices.size())
            return ParameterSetting { id, (float) *number };

        error = id + " has no choice " + quoted (valueText) + "; give one of " + quoted (choice->choices.joinIntoString ("\", \""))
              + " or its index from 0 to " + juce::String (choice->choices.size() - 1);
        return std::nullopt;
    }

    if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
    {
        // Trimmed and lower-cased, so " ON " is accepted.
        const auto word = valueText.trim().toLowerCase();
        if (word == "1" || word == "true" || word == "on")
            return ParameterSetting { id, 1.0f };
        if (word == "0" || word == "false" || word == "off")
            return ParameterSetting { id, 0.0f };

        error = id + " is a switch: give 1 or 0 (true/false, on/off), not " + quoted (valueText);
        return std::nullopt;
    }

    const auto& range = parameter->getNormalisableRange();
    const auto number = numberIn (valueText);
    // Both range ends are inclusive, and the number is kept as given, not snapped to the range's
    // steps.
    if (! number || *number < range.start || *number > range.end)
    {
        error = id + " takes a number from " + juce::String (range.start) + " to " + juce::String (range.end) + ", not "
              + quoted (valueText);
        return std::nullopt;
    }
    return ParameterSetting { id, (float) *number };
}

void applyParameterSettings (juce::AudioProcessor& processor, const std::vector<ParameterSetting>& settings)
{
    for (const auto& setting : settings)
        if (auto* parameter = parameterWithId (processor, setting.id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.plain));
}
