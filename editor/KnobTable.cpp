#include "editor/KnobTable.h"

#include "chain/ParameterIds.h"

namespace quenta
{
const std::array<KnobSpec, numKnobs> knobSpecs {{
    { "Width",  ParamId::macWidth,    widthOverride },
    { "Bright", ParamId::macBright,   brightOverride },
    { "Depth",  ParamId::macDepth,    depthOverride },
    { "Punch",  ParamId::macPunch,    punchOverride },
    { "Warmth", ParamId::macWarmth,   warmthOverride },
    { "Vocal",  ParamId::macVocal,    vocalOverride },
    { "Pan",    ParamId::trimPan,     panOverride },
    { "Verb",   ParamId::trimVerb,    verbOverride },
    { "Delay",  ParamId::trimDelay,   delayOverride },
    { "Pitch",  ParamId::pitchAmount, std::nullopt },
    { "Volume", ParamId::outTrim,     volOverride },
}};
} // namespace quenta
