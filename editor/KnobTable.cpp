#include "editor/KnobTable.h"

namespace quenta
{
const std::array<KnobSpec, numKnobs> knobSpecs {{
    { "Width",  "macWidth",    widthOverride },
    { "Bright", "macBright",   brightOverride },
    { "Depth",  "macDepth",    depthOverride },
    { "Punch",  "macPunch",    punchOverride },
    { "Warmth", "macWarmth",   warmthOverride },
    { "Vocal",  "macVocal",    vocalOverride },
    { "Pan",    "trimPan",     panOverride },
    { "Verb",   "trimVerb",    verbOverride },
    { "Delay",  "trimDelay",   delayOverride },
    { "Pitch",  "pitchAmount", std::nullopt },
    { "Volume", "outTrim",     volOverride },
}};
} // namespace quenta
