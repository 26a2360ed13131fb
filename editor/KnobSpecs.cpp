/*
 * Lists, in `KnobIndex` order, each knob's caption, the parameter id its slider binds to, and the
 * user override a press on it claims; the Pitch knob claims none.
 */
#include "editor/KnobSpecs.h"

namespace quenta
{
using P = QuentaAudioProcessor;

const std::array<KnobSpec, numKnobs> knobSpecs {{
    { "Width",  "macWidth",    P::widthOverride },
    { "Bright", "macBright",   P::brightOverride },
    { "Depth",  "macDepth",    P::depthOverride },
    { "Punch",  "macPunch",    P::punchOverride },
    { "Warmth", "macWarmth",   P::warmthOverride },
    { "Vocal",  "macVocal",    P::vocalOverride },
    { "Pan",    "trimPan",     P::panOverride },
    { "Verb",   "trimVerb",    P::verbOverride },
    { "Delay",  "trimDelay",   P::delayOverride },
    { "Pitch",  "pitchAmount", std::nullopt },
    { "Volume", "outTrim",     P::volOverride },
}};
} // namespace quenta
