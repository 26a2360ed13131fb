#pragma once

#include "editor/ThemePalette.h"
#include "rules/UserOverrides.h"

#include <array>
#include <optional>

namespace quenta
{
// The window's eleven knobs, index for index with the editor's `knobs` and
// `knobCaptions`.
enum KnobIndex
{
    widthKnob, brightKnob, depthKnob, punchKnob, warmthKnob, vocalKnob,
    panKnob, verbKnob, delayKnob, pitchKnob, volumeKnob, numKnobs
};

struct KnobSpec
{
    const char* caption;
    const char* parameterId;
    // The user override a press on the knob claims, so the rule engine stops
    // moving what the user has taken in hand; the Pitch knob claims none.
    std::optional<UserOverride> dragOverride;
    // The hover help of the knob and of its caption alike.
    const char* tooltip;
};

extern const std::array<KnobSpec, numKnobs> knobSpecs;

// The Pro view's titled knob groups, left to right, each with its knobs left
// to right. The Vocal knob belongs to no group and no view.
struct KnobGroup
{
    const char* title;
    juce::Colour accent;
    std::array<KnobIndex, 4> members;
    int count;
};

inline const std::array<KnobGroup, 3> proKnobGroups {{
    { "LEVEL", theme::accent, { volumeKnob, panKnob, widthKnob }, 3 },
    { "TONE",  theme::accent, { brightKnob, warmthKnob, punchKnob }, 3 },
    { "SPACE", theme::teal,   { depthKnob, verbKnob, delayKnob, pitchKnob }, 4 },
}};

// The Easy view's fifth knob, its "space": the depth macro, a macro like the
// Easy view's other tone knobs. The reverb knob stays a Pro-view control.
inline constexpr KnobIndex easySpaceKnob = depthKnob;
} // namespace quenta
