// The master bus's own chain: glue compression, tone, saturation, the
// high-band compressor, width, loudness and the final limiter. Every setting
// comes from the rulebook (and the genre), decided again on every tick, so an
// edited rulebook or a new genre takes effect on the next one.
#include "chain/ParameterIds.h"
#include "rules/TickSteps.h"

#include "rules/GenreProfile.h"

#include <algorithm>
#include <cmath>

namespace
{
// The glue compressor: the mix-bus chain's last compressor, its threshold the
// aimed-for reduction above the bus's level; inactive without one. A release
// shorter than 450 ms pumps on a whole mix.
//
// While the bus is silent its level says nothing about the program to come: a
// threshold just above silence would crush the first bars by tens of dB. The
// threshold stays where the last audible level put it, and before the bus has
// ever been heard the glue waits.
CompressorDecision glueCompressor (const MasterBusRules& rules, double rmsDbfs, MixState& state)
{
    CompressorDecision decision;
    decision.active = false;
    decision.ratio = 1.0;
    decision.attackMs = 20.0;
    decision.releaseMs = 150.0;
    decision.thresholdDb = -18.0;
    decision.targetGrDb = 0.0;
    decision.mixPct = 100.0;

    const bool heard = rmsDbfs > -100.0;
    if (heard)
        state.glueLevelDb = rmsDbfs;

    if (rules.glue && state.glueLevelDb)
    {
        decision.active = true;
        decision.ratio = rules.glue->ratio;
        decision.attackMs = rules.glue->attackMs;
        decision.releaseMs = rules.glue->releaseMs;
        decision.targetGrDb = rules.glue->gainReductionDb;
        decision.thresholdDb = *state.glueLevelDb + rules.glue->gainReductionDb;
    }

    decision.releaseMs = std::max (decision.releaseMs, 450.0);
    return decision;
}

// Console and tape colour; the tube curve is a track's, and the drive stays
// where it is.
SaturationStage::Settings masterSaturation (const MasterBusRules& rules, SaturationStage::Settings settings)
{
    settings.console = rules.console;
    settings.tape = rules.tape;
    settings.tube = false;
    settings.enabled = rules.console || rules.tape;
    return settings;
}

// Mono lows and the side lift as the extras ask; the width is left alone.
StereoStage::Settings masterStereo (const MasterBusRules& rules, StereoStage::Settings settings)
{
    settings.monoLows = rules.monoLow;
    settings.monoLowsHz = (float) rules.monoLowHz;
    settings.sideShelf = rules.sideLift;
    settings.sideShelfHz = (float) rules.sideLiftHz;
    settings.sideShelfDb = (float) rules.sideLiftDb;
    return settings;
}

// The loudness target moves by the genre's offset; Generic adds nothing.
LoudnessNormaliser::Settings masterLoudness (const MasterBusRules& rules, float genre, bool engaged)
{
    const auto row = (int) std::lround (genre);
    const auto offset = row >= 1 && row < kNumGenres ? genreProfile (row).loudnessOffset : 0.0;

    LoudnessNormaliser::Settings settings;
    settings.enabled = engaged;
    settings.targetLufs = (float) (rules.targetLufs + offset);
    settings.truePeakCeiling = rules.ceilingDbfs <= -100.0 ? 0.0f : (float) std::pow (10.0, rules.ceilingDbfs / 20.0);
    settings.maxGain = (float) std::pow (10.0, std::clamp (rules.maxMakeupDb, 0.0, 18.0) / 20.0);
    return settings;
}

// What the window shows of the master's chain.
void showMasterReadouts (const MasterBusRules& rules, const CompressorDecision& glue, MixState::StageReadouts& readouts)
{
    readouts.compActive = glue.active;
    readouts.compRatio = (float) glue.ratio;
    readouts.compGainReductionDb = (float) glue.targetGrDb;
    readouts.compMixPct = (float) glue.mixPct;
    readouts.satTape = rules.tape;
    readouts.satTube = false;
    readouts.satConsole = rules.console;
    readouts.consoleMode = rules.console ? 2 : 0; // "SSL"
    readouts.harshDuck = rules.harshHighs;
    readouts.midSide = rules.monoLow || rules.sideLift;
}

// A master tick also undoes what a channel-strip tick on this instance may
// have left: the de-esser, transient shaper, rider and second compressor
// (and what the window shows of them), the pan sweep and the track's gains.
void clearChannelStripState (MixState& state, TickTargets& out)
{
    state.readouts.deEssActive = false;
    state.readouts.transientActive = false;
    state.readouts.vocalRider = false;
    state.readouts.multiComp = false;

    out.vocalRider = VocalRider::Settings { false, 0.0f, 1.0f };
    state.panSweepSwitch = false;
    out.panSweep = TickTargets::PanSweepTarget { false, 0.0f };
    out.fileGainDb = 0.0f;
    out.faderDb = 0.0f;

    // A track that a channel-strip tick left waiting for its instrument and
    // that then became the master would otherwise stay disengaged for good.
    out.instrumentUnknown = false;
}
} // namespace

void decideMasterBus (const TickInputs& in, const RulebookSnapshot& book, MixState& state, TickTargets& out)
{
    const auto& rules = book.masterBus;

    const auto glue = glueCompressor (rules, state.features.rmsDbfs, state);
    out.mainCompressor = glue;
    out.eqBands = rules.bands;
    state.eqBandCount = (int) rules.bands.size();
    out.saturation = masterSaturation (rules, in.saturation);

    HighBandCompressor::Settings highBand;
    highBand.enabled = rules.harshHighs;
    out.highBandCompressor = highBand;

    out.stereo = masterStereo (rules, in.stereo);

    const auto loudness = masterLoudness (rules, out.parameters.plain (ParamId::genre), out.parameters.on (ParamId::engage));
    out.loudnessNormaliser = loudness;

    // The rulebook's limiter ceiling is a track's peak ceiling; one set lower
    // than the master's own ceiling would cap the whole mix under it (a -6 dB
    // track ceiling left a -14 LUFS target out of reach), so the master's
    // limiter never sits below the mastering ceiling, nor above full scale
    // (a track ceiling of 1e300 dB is an infinite one).
    if (out.limiterCeiling)
        out.limiterCeiling = std::min (std::max (*out.limiterCeiling, loudness.truePeakCeiling), 1.0f);

    showMasterReadouts (rules, glue, state.readouts);
    clearChannelStripState (state, out);
}
