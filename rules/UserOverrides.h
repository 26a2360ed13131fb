#pragma once

#include <array>

// The ten controls the user can take over from the rule engine. An override
// is set by a knob drag (or by the lock, which sets all ten) and tells every
// decision to leave that control alone.
enum UserOverride
{
    panOverride,
    verbOverride,
    delayOverride,
    brightOverride,
    punchOverride,
    warmthOverride,
    volOverride,
    widthOverride,
    depthOverride,
    vocalOverride,
    numOverrides
};

using OverrideFlags = std::array<bool, numOverrides>;
