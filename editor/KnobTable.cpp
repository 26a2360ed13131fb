/*
 * Fills the knob table with one entry per `KnobIndex` value, in the enum's order, so
 * `knobSpecs[k]` describes `knobs[k]`: its caption, the `ParamId` its slider attachment binds, the
 * override a press claims, and the tooltip shown on both the knob and its caption. Only the Pitch
 * entry has no override, so `installKnobDragStarts` leaves that knob without a drag-start handler.
 * Reordering these entries apart from the enum would pair captions, parameters and overrides with
 * the wrong knobs.
 */
#include "editor/KnobTable.h"

#include "chain/ParameterIds.h"

namespace quenta
{
const std::array<KnobSpec, numKnobs> knobSpecs {{
    { "Width",  ParamId::macWidth,    widthOverride,
      "Width: how wide the stereo image sits. Right = wider; lows stay centered." },
    { "Bright", ParamId::macBright,   brightOverride,
      "Bright: adds or softens the top end (air and sparkle). The harshness safety may ease big boosts on hot material." },
    { "Depth",  ParamId::macDepth,    depthOverride,
      "Depth: front-to-back space. Right = more reverb / further back. Kept off bass and kick on purpose (low end in reverb = mud)." },
    { "Punch",  ParamId::macPunch,    punchOverride,
      "Punch: drum and transient impact. Right = harder-hitting." },
    { "Warmth", ParamId::macWarmth,   warmthOverride,
      "Warmth: analog-style saturation plus a gentle low-mid body lift as you push it up." },
    { "Vocal",  ParamId::macVocal,    vocalOverride,
      "Vocal: pushes the lead vocal forward or back. Only affects tracks TAVELO hears as a vocal." },
    { "Pan",    ParamId::trimPan,     panOverride,
      "Pan: left and right placement. Grab it and you own the pan." },
    { "Verb",   ParamId::trimVerb,    verbOverride,
      "Verb: reverb amount for this track, 0 = dry. Shows the rulebook's setting; grab it to set your own." },
    { "Delay",  ParamId::trimDelay,   delayOverride,
      "Delay: delay/echo amount for this track, 0 = none. Shows the rulebook's setting; grab it to set your own." },
    { "Pitch",  ParamId::pitchAmount, std::nullopt,
      "Pitch: auto-tune amount on vocals. Turn on Pitch Correct first, or this knob does nothing." },
    { "Volume", ParamId::outTrim,     volOverride,
      "Volume: how loud this track sits. Shows the level the rulebook set; grab it to set your own." },
}};
} // namespace quenta
