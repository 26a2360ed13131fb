// The tempo the track follows and the duck of a bass line's lows under the kick.
#include "chain/ParameterIds.h"
#include "rules/TickSteps.h"

#include <algorithm>
#include <cmath>

namespace
{
// A tempo from outside counts only as a positive finite number.
float usableTempo (float bpm)
{
    return std::isfinite (bpm) && bpm > 0.0f ? bpm : 0.0f;
}

float tempoFromSource (int source, float hostBpm, float detectedBpm)
{
    switch (source)
    {
        case 1: return hostBpm;                                     // the host's
        case 2: return detectedBpm > 0.0f ? detectedBpm : hostBpm;  // the one heard
        default: return hostBpm > 0.0f ? hostBpm : detectedBpm;     // Auto
    }
}
} // namespace

void decideTempoAndKickDuck (const TickInputs& in, const RulebookSnapshot& book, MixState& state, TickTargets& out)
{
    const auto source = (int) out.parameters.plain (ParamId::tempoSrc);
    state.effectiveTempo = tempoFromSource (source, usableTempo (in.hostBpm), usableTempo (state.detectedTempo));

    // A flat rulebook ducks only when it says how.
    const auto& sidechain = book.sidechain;
    const bool unsaid = book.flatDefault && ! sidechain.present;

    KickDucker::Settings duck;
    duck.enabled = ! unsaid && sidechain.enabled && out.duckUnderKick.value_or (false);
    duck.crossoverHz = (float) sidechain.belowHz;
    // A reduction is a cut: a negative one would lift the lows on every kick.
    duck.depth = (float) std::clamp (1.0 - std::pow (10.0, -sidechain.gainReductionDb / 20.0), 0.0, 1.0);

    // The lows come back within half a beat; without a tempo, at 40 BPM.
    const auto halfBeatSeconds = 60.0 / std::clamp ((double) state.effectiveTempo, 40.0, 300.0) * 0.5;
    duck.releaseCoefficient = in.sampleRate > 0.0 ? (float) std::exp (-1.0 / (std::max (halfBeatSeconds, 0.01) * in.sampleRate)) : 0.0f;
    out.kickDucker = duck;
}
