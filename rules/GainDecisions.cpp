// The track's level: gain staging with its volume correction, gate and
// polarity checks, the rulebook's plug-in jobs, and the engine's own moves of
// the volume and ride knobs.
#include "chain/ParameterIds.h"
#include "rules/TickSteps.h"

#include "rules/GainPlan.h"
#include "rules/TrackTables.h"

#include <algorithm>
#include <cmath>

namespace
{
// The gain record this tick stages the track with for a set of measurements.
// A usable reply of the analysis service replaces the rulebook's plan here,
// and only here.
GainDecision gainRecord (const TickInputs& in, const RulebookSnapshot& book, const TrackFeatures& features)
{
    if (in.serviceReply != nullptr)
        return in.serviceReply->gain;
    return planGainStaging (features, book.gain);
}

// Once the map settles, one correction brings the held level to the target
// the instrument is staged to. The level is the track's loud level after the
// held trim and fader offset; the instrument is the one the tick works with,
// so an Auto track is corrected towards the same target its plan aimed at.
void correctVolumeOnce (const TickInputs& in, const RulebookSnapshot& book, const std::string& key, bool settled,
                        MixState& state, const TickTargets& out)
{
    auto& perMix = state.perMix;
    if (! settled || perMix.correctionDone || out.overrides[volOverride] || ! in.rulebookLoaded)
        return;

    const double target = targetRmsFor (book.gain, key);
    const double held = (double) state.mapHeldFg + in.map.loudDb + state.mapHeldFd;
    perMix.correctionDb = (float) std::clamp (target - held, -4.0, 4.0);
    perMix.correctionDone = true;
    perMix.autoVolumeTicks = 0;
}

// A track that is quiet much of the time over a high floor is hearing other
// instruments through its microphone: the gentle gate cleans its pauses.
void gateBleedOnce (const TickInputs& in, bool settled, MixState& state, TickTargets& out)
{
    auto& perMix = state.perMix;
    if (! settled || perMix.bleedDetected || in.map.activePercent >= 85.0f || in.map.floorDb <= -58.0f)
        return;

    perMix.bleedDetected = true;
    if (! out.parameters.on (ParamId::gentleGate))
    {
        out.move (ParamId::gentleGate, 1.0f);
        perMix.gateSwitchedOn = true;
    }
}

// Channels that cancel each other point to one of them wired the wrong way round.
void checkPolarityOnce (const TickInputs& in, bool settled, MixState& state, TickTargets& out)
{
    auto& perMix = state.perMix;
    if (! settled || perMix.polarityChecked || in.stereoCorrelation >= -0.45f)
        return;

    if (! out.parameters.on (ParamId::polarityFlip))
        out.move (ParamId::polarityFlip, 1.0f);
    perMix.polarityChecked = true;
}
} // namespace

void stageGain (const TickInputs& in, const RulebookSnapshot& book, MixState& state, TickTargets& out)
{
    // The measured plan gives the clip and crest readouts; the map plan, from
    // the song's loud level once the map has heard enough, the staging.
    state.measuredPlan = gainRecord (in, book, state.features);
    auto mapFeatures = state.features;
    if (useMapLevel (in, state))
        mapFeatures.rmsDbfs = in.map.loudDb;
    state.mapPlan = gainRecord (in, book, mapFeatures);

    // The held trim and fader glide towards the plan from the fourth tick
    // after signal is first heard and freeze once the map settles.
    const bool settled = mapSettledForEngine (in, state);
    auto& perMix = state.perMix;
    if ((in.levelPrimed && perMix.primedTicks > 2) || settled)
    {
        if (! settled)
        {
            state.mapHeldFg += 0.18f * ((float) state.mapPlan.fileGainDb - state.mapHeldFg);
            state.mapHeldFd += 0.18f * ((float) state.mapPlan.faderDb - state.mapHeldFd);
            perMix.mapHeldBal = in.hubLevelOffsetDb;
        }
    }
    else
    {
        if (in.levelPrimed)
            ++perMix.primedTicks;
        state.mapHeldFg = 0.0f;
        state.mapHeldFd = 0.0f;
    }
    out.heldFaderDb = state.mapHeldFd;
    out.heldBalanceDb = perMix.mapHeldBal;

    correctVolumeOnce (in, book, state.lastInstrumentKey, settled, state, out);
    gateBleedOnce (in, settled, state, out);
    checkPolarityOnce (in, settled, state, out);
}

void applyPluginJobs (const TickInputs& in, const RulebookSnapshot& book, MixState& state, TickTargets& out)
{
    const auto& jobs = book.pluginJobs;
    if (! in.rulebookLoaded || jobs.jobs.empty())
        return;

    // Jobs follow the track type the user set ("unknown" while Auto), once per type.
    const auto key = quenta::instrumentKeyForChoice (out.parameters.plain (ParamId::instrument));
    auto& lastKey = state.perMix.lastJobsKey;
    if (key.empty() || key == lastKey)
        return;
    lastKey = key;

    const auto* job = jobs.jobFor (key);
    if (job == nullptr)
        return;

    // A slot the user gave a plug-in of their own keeps it.
    for (const auto& choice : job->choices)
        if (in.rackSlotModes[(size_t) choice.slot] != (int) RackSlotMode::chosenPlugin)
            out.rackChoices.push_back ({ (int) choice.slot, choice.identifier, choice.format });
}

void autoVolumeAndRide (const TickInputs&, MixState& state, TickTargets& out)
{
    auto& perMix = state.perMix;

    // For 8 ticks after a reset or a correction the volume knob shows the
    // engine's level; after that a knob moved away from it is the user's.
    if (! out.overrides[volOverride])
    {
        const float knob = out.parameters.plain (ParamId::outTrim);
        if (perMix.autoVolumeTicks <= 7)
        {
            ++perMix.autoVolumeTicks;
            const float volume = std::clamp (state.mapHeldFd + perMix.correctionDb + perMix.mapHeldBal, -24.0f, 24.0f);
            if (std::abs (knob - volume) > 0.3f)
                out.move (ParamId::outTrim, volume);
            state.lastAutoVolume = volume;
        }
        else if (std::abs (knob - state.lastAutoVolume) > 0.5f)
        {
            out.setOverride (volOverride, true);
        }
    }

    // The ride is compared within the knob's range: a level beyond it would
    // be written again on every tick without the knob ever getting there.
    const float ride = out.parameters.on (ParamId::autoRideOn) ? out.parameters.limited (ParamId::autoRide, perMix.rideDb) : 0.0f;
    const float tolerance = out.parameters.on (ParamId::autoRideOn) ? 0.3f : 0.1f;
    if (std::abs (out.parameters.plain (ParamId::autoRide) - ride) > tolerance)
        out.move (ParamId::autoRide, ride);
}
