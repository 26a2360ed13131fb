#pragma once

#include "rules/TickInputs.h"
#include "rules/TrackTables.h"

#include <juce_core/juce_core.h>

#include <map>
#include <string>

namespace quenta::test
{
// The ranges of the parameters the engine's steps read, as the parameter
// layout gives them, so a move in a test snaps as the real parameter would.
inline const juce::NormalisableRange<float>& rangeOf (const std::string& id)
{
    static const std::map<std::string, juce::NormalisableRange<float>> ranges {
        { "mode", { 0.0f, 1.0f, 1.0f } },          { "instrument", { 0.0f, (float) (quenta::kNumTrackTypes - 1), 1.0f } },
        { "mixLock", { 0.0f, 1.0f, 1.0f } },       { "autoPan", { 0.0f, 1.0f, 1.0f } },
        { "panSweep", { 0.0f, 1.0f, 1.0f } },      { "whisper", { 0.0f, 1.0f, 1.0f } },
        { "trimPan", { -100.0f, 100.0f, 1.0f } },  { "trimVerb", { 0.0f, 100.0f, 1.0f } },
        { "outTrim", { -24.0f, 24.0f, 0.1f } },    { "macWidth", { 0.0f, 200.0f, 1.0f } },
        { "macVocal", { -6.0f, 6.0f, 0.5f } },
    };
    return ranges.at (id);
}

// A tick's inputs with the engine's parameters at their defaults (Channel
// Strip, instrument Auto, Auto Pan on, knobs centred), changed by `plain`.
inline TickInputs tickInputs (const std::map<std::string, float>& plain = {})
{
    std::map<std::string, float> values { { "mode", 0.0f },     { "instrument", 0.0f }, { "mixLock", 0.0f },
                                          { "autoPan", 1.0f },  { "panSweep", 0.0f },   { "whisper", 0.0f },
                                          { "trimPan", 0.0f },  { "trimVerb", 0.0f },   { "outTrim", 0.0f },
                                          { "macWidth", 100.0f }, { "macVocal", 0.0f } };
    for (const auto& [id, value] : plain)
        values[id] = value;

    TickInputs in;
    for (const auto& [id, value] : values)
    {
        const auto& range = rangeOf (id);
        in.parameters.set (id, { value, range.convertTo0to1 (value), &range });
    }
    return in;
}
} // namespace quenta::test
