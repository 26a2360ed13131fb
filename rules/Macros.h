#pragma once

#include "chain/ParameterIds.h"
#include "rules/UserOverrides.h"

#include <array>
#include <cstddef>

// The six macro knobs that a driving instance can hand to the whole session,
// in the order the session hub keeps them.
enum class Macro
{
    width,
    bright,
    depth,
    punch,
    warmth,
    vocal
};

inline constexpr int numMacros = 6;
using MacroValues = std::array<float, numMacros>;

// Each macro's own knob, and the override that keeps it the user's while the
// track follows the session.
struct MacroKnob
{
    const char* parameterId;
    UserOverride flag;
};

inline constexpr std::array<MacroKnob, numMacros> macroKnobs { { { ParamId::macWidth, widthOverride },
                                                                 { ParamId::macBright, brightOverride },
                                                                 { ParamId::macDepth, depthOverride },
                                                                 { ParamId::macPunch, punchOverride },
                                                                 { ParamId::macWarmth, warmthOverride },
                                                                 { ParamId::macVocal, vocalOverride } } };

inline constexpr const MacroKnob& macroKnob (Macro which)
{
    return macroKnobs[(std::size_t) which];
}
