// The steps of the tick that belong to no decision of their own: the mix
// state (overrides, lock, reset), the auto pan and its mirror of the pan
// sweep, the limiter and resonance settings every tick applies, the vocal
// listener and the end-of-tick bookkeeping.
#include "chain/ParameterIds.h"
#include "rules/TickSteps.h"

#include "chain/Decibels.h"
#include "rules/TrackTables.h"

#include <cmath>

namespace
{
bool recorded (float value) noexcept
{
    return value >= -900.0f;
}

// Moves a knob the engine also watches, and records the move as the engine's
// own so that it is never taken for the user's.
void moveWatched (const char* id, float value, MixState& state, TickTargets& out)
{
    out.move (id, value);

    for (const auto& knob : watchedKnobs)
        if (std::string (knob.id) == id && recorded (state.*knob.recorded))
            state.*knob.recorded = out.parameters.normalised (id);
}
} // namespace

bool movedByUser (float current, float recordedValue) noexcept
{
    return recorded (recordedValue) && std::abs (current - recordedValue) > 0.004f;
}

bool mixIsDecided (bool mapSettled, bool masterBus, int eqPasses) noexcept
{
    return mapSettled && (masterBus || eqPasses > 3);
}

bool mapSettledForEngine (const TickInputs& in, const MixState& state) noexcept
{
    return ! state.resetPending && in.map.settled;
}

bool useMapLevel (const TickInputs& in, const MixState& state) noexcept
{
    return ! state.resetPending && in.map.loudDb > -100.0f && (in.map.coveredSeconds >= 3.0f || in.map.settled);
}

void resetMix (bool duringRestore, MixState& state, TickTargets& out)
{
    if (! duringRestore)
    {
        out.requestAnalysisReset = true;
        state.resetPending = true;
    }
    out.setOverride (panOverride, false);
    out.resetServiceAttempts = true;
    state.autoLockDone = false;
    state.perMix.heldInstrumentKey.clear();
    if (! duringRestore)
        out.move (ParamId::mixLock, 0.0f);
}

void finishAnalysisReset (const TickInputs& in, MixState& state, TickTargets& out)
{
    // The render thread has cleared its side; the engine's own members are
    // cleared here, on the thread that owns them.
    if (! in.analysisResetTaken)
        return;

    state.resetPending = false;
    state.perMix = {};
    out.heldBalanceDb = 0.0f;
    out.clearRole = true;
}

void followHubGeneration (const TickInputs& in, MixState& state, TickTargets& out)
{
    if (in.hubGeneration == state.seenHubGeneration)
        return;

    state.seenHubGeneration = in.hubGeneration;
    resetMix (false, state, out);
}

void detectOverrides (MixState& state, TickTargets& out)
{
    for (const auto& knob : watchedKnobs)
        if (! out.overrides[(size_t) knob.flag] && out.parameters.has (knob.id)
            && movedByUser (out.parameters.normalised (knob.id), state.*knob.recorded))
            out.setOverride (knob.flag, true);
}

void applyLimiterCeiling (const RulebookSnapshot& book, TickTargets& out)
{
    out.limiterCeiling = quenta::fromDb (book.limiterCeilingDbfs);
}

void applyResonanceStrength (const RulebookSnapshot& book, TickTargets& out)
{
    out.resonanceStrength = book.resonanceStrength;
}

void autoLock (const TickInputs& in, MixState& state, TickTargets& out)
{
    state.mixDecided = mixIsDecided (mapSettledForEngine (in, state), out.parameters.on (ParamId::mode), state.perMix.eqPassCount);

    if (state.mixDecided && ! state.autoLockDone)
    {
        state.autoLockDone = true;
        if (! out.parameters.on (ParamId::mixLock))
            out.move (ParamId::mixLock, 1.0f);
    }

    // Locking marks every knob as the user's; unlocking hands them all back.
    const bool lock = out.parameters.on (ParamId::mixLock);
    if (lock != state.lastMixLock)
    {
        state.lastMixLock = lock;
        for (int flag = 0; flag < numOverrides; ++flag)
            out.setOverride ((UserOverride) flag, lock);
    }
}

float autoPanTarget (float width, float hubPan) noexcept
{
    return juce::jlimit (-1.0f, 1.0f, width / 100.0f * hubPan) * 100.0f;
}

void autoPan (const TickInputs& in, MixState& state, TickTargets& out)
{
    // The sweep switch is the previous tick's: the space decisions refresh it later in the tick.
    const bool panOverridden = out.overrides[panOverride];

    // The hub places a track only once it knows the instrument: ticks spent
    // before that would place it at the centre and then let go for good.
    const auto& key = state.lastInstrumentKey;
    const bool instrumentKnown = ! key.empty() && key != "unknown";

    if (! state.panSweepSwitch || panOverridden)
    {
        if (out.parameters.on (ParamId::autoPan) && ! panOverridden && instrumentKnown && state.perMix.autoPanTicks <= 7)
        {
            ++state.perMix.autoPanTicks;
            const float target = autoPanTarget (state.widthPercent, state.hubPanTarget);
            if (std::abs (out.parameters.plain (ParamId::trimPan) - target) > 1.0f)
                moveWatched (ParamId::trimPan, target, state, out);
        }
        return;
    }

    // The knob follows the glide, half a second at a time.
    const auto& sweep = in.panSweep;
    const float value = sweep.active ? 100.0f * sweep.depth * (float) std::sin (sweep.phase) : 0.0f;
    moveWatched (ParamId::trimPan, value, state, out);
}

void vocalListener (const std::string& key, MixState& state, TickTargets& out)
{
    if (quenta::isVocalKey (key) && out.parameters.on (ParamId::whisper))
    {
        if (! state.whisperStarted)
        {
            out.startTranscriber = true;
            state.whisperStarted = true;
        }
        out.feedTranscriber = state.whisperStarted;
    }
    else
    {
        out.feedTranscriber = false;
    }
}

void recordTrims (MixState& state, const TickTargets& out)
{
    for (const auto& knob : watchedKnobs)
        state.*knob.recorded = out.parameters.normalised (knob.id);
}
