// The steps that follow the session around the track: the session file's
// engineer and genre, the broadcasting instance's macros, the tempo, and the
// corrections and rides that follow the song's energy.
#include "chain/ParameterIds.h"
#include "rules/TickSteps.h"

#include "chain/ParameterIds.h"
#include "rules/GenreProfile.h"

#include <algorithm>
#include <array>
#include <cmath>

std::optional<std::string> readSessionFile (const TickInputs& in, MixState& state, TickTargets& out)
{
    const auto& file = in.sessionFile;

    // Only a change of the file's text acts, so a genre the user picks in the
    // window afterwards stays; a text that names no choice is remembered too.
    if (! file.genre.empty() && file.genre != state.sessionGenre)
    {
        state.sessionGenre = file.genre;
        for (int index = 0; index < kNumGenres; ++index)
            if (file.genre == genreProfile (index).label)
            {
                if (std::lround (out.parameters.plain (ParamId::genre)) != index)
                    out.move (ParamId::genre, (float) index);
                break;
            }
    }

    if (++state.sessionFileTick <= 3)
        return std::nullopt;
    state.sessionFileTick = 0;

    out.sessionLive = file.live;

    // While an instance drives the session, its broadcast decides the style.
    if (in.broadcast.active)
        return std::nullopt;

    const auto& engineer = file.engineer;
    if (engineer.empty() || engineer == in.sessionEngineer)
        return std::nullopt;

    out.sessionEngineer = engineer;
    if (engineer == in.currentStyle)
        return std::nullopt;
    return engineer;
}

TempoReading tempoFromOnsets (const std::vector<float>& rises, const std::vector<float>& levels, std::uint64_t count,
                              double frameSeconds, float hostBpm)
{
    const auto length = (long) rises.size();
    if (length < 2 || (long) levels.size() != length || count < (std::uint64_t) length || ! (frameSeconds > 0.0))
        return {};

    // The history oldest first: the cell after the newest holds the oldest.
    // Only rises that reach the floor times the mean level of the second
    // before them are onsets. A held note or chord lifts its level from frame
    // to frame by a fraction of it, over and over, and a history of such
    // ripple would read as a tempo as clear as any drum part; a hit lifts the
    // level by many times what it was. (The second before, not the whole
    // history: over a song's silent tail the history's mean sinks under the
    // ripple of the last notes.)
    const auto cellOf = [&] (long i) { return (size_t) ((count + (std::uint64_t) i) % (std::uint64_t) length); };
    const auto window = std::clamp (std::lround (1.0 / frameSeconds), 1L, length - 1);
    std::vector<double> x ((size_t) length, 0.0);
    double levelSum = 0.0;
    long levelCount = 0;
    double mean = 0.0;
    for (long i = 0; i < length; ++i)
    {
        const double rise = rises[cellOf (i)];
        if (levelCount > 0 && rise >= onsetFloor * levelSum / (double) levelCount)
            x[(size_t) i] = rise;
        mean += x[(size_t) i];

        levelSum += levels[cellOf (i)];
        if (++levelCount > window)
        {
            levelSum -= levels[cellOf (i - window)];
            --levelCount;
        }
    }
    mean /= (double) length;

    double energy = 0.0;
    for (auto& value : x)
    {
        value -= mean;
        energy += value * value;
    }
    if (energy <= 1.0e-9)
        return {};

    // Lags from 180 down to 70 beats per minute; anything faster or slower
    // can only show up at a multiple inside that range.
    const long fastest = std::lround (60.0 / (frameSeconds * 180.0));
    const long slowest = std::lround (60.0 / (frameSeconds * 70.0));
    const long shortest = std::max (1L, fastest);
    if (slowest < shortest || fastest > length - 1)
        return {};
    const long longest = std::min (slowest, length - 1);

    const auto correlation = [&x, length] (long lag) {
        double r = 0.0;
        for (long i = lag; i < length; ++i)
            r += x[(size_t) i] * x[(size_t) (i - lag)];
        return r;
    };

    // The period is a peak of the correlation inside the range: at least as
    // high as both its neighbours. At an edge the correlation may still be
    // rising toward a period outside the range, so an edge never counts. The
    // highest peak wins; on a tie the shorter lag (the faster tempo) stays.
    long bestLag = 0;
    double bestR = 0.0, bestBefore = 0.0, bestAfter = 0.0;
    double before = correlation (shortest), at = correlation (shortest + 1);
    for (long lag = shortest + 1; lag < longest; ++lag)
    {
        const double after = correlation (lag + 1);
        if (at >= before && at >= after && at > bestR)
        {
            bestR = at;
            bestLag = lag;
            bestBefore = before;
            bestAfter = after;
        }
        before = at;
        at = after;
    }

    if (bestLag == 0 || bestR / energy <= 0.15)
        return {};

    // The period between whole frames: the vertex of the parabola through
    // the peak and its neighbours (half a frame at most either way).
    const double curve = bestBefore - 2.0 * bestR + bestAfter;
    const double offset = curve < 0.0 ? std::clamp (0.5 * (bestBefore - bestAfter) / curve, -0.5, 0.5) : 0.0;

    TempoReading reading;
    reading.bpm = (float) (60.0 / (frameSeconds * ((double) bestLag + offset)));
    reading.clarity = (float) (bestR / energy);

    // Half or double the host's tempo is the same groove counted differently.
    if (hostBpm > 1.0f)
    {
        const double t = reading.bpm, h = hostBpm;
        const double off = std::min ({ std::abs (t / 2.0 - h), std::abs (2.0 * t - h), std::abs (t - h) }) / h;
        reading.mismatch = off > 0.04;
    }
    return reading;
}

void detectTempo (const TickInputs& in, MixState& state, TickTargets&)
{
    const auto reading = tempoFromOnsets (in.onsetFlux, in.onsetLevels, in.onsetCount, in.onsetFrameSeconds, in.hostBpm);
    state.detectedTempo = reading.bpm;
    state.tempoClarity = reading.clarity;
    state.tempoMismatch = reading.mismatch;
}

float followedMacro (Macro which, const TickTargets& out, const MixState& state)
{
    const auto& knob = macroKnob (which);
    if (state.followingBroadcast && ! out.overrides[(size_t) knob.flag])
        return state.sessionMacros[(size_t) which];
    return out.parameters.plain (knob.parameterId);
}

std::optional<std::string> followBroadcast (const TickInputs& in, MixState& state, TickTargets& out)
{
    const auto& session = in.broadcast;
    std::optional<std::string> styleToLoad;
    state.followingBroadcast = false;

    if (out.parameters.on (ParamId::broadcast))
    {
        // This track drives the session: its own knobs, never anyone else's.
        TickTargets::Broadcast broadcast;
        for (size_t i = 0; i < macroKnobs.size(); ++i)
            broadcast.macros[i] = out.parameters.plain (macroKnobs[i].parameterId);
        broadcast.style = in.currentStyle;
        out.broadcast = broadcast;
    }
    else
    {
        // The driver switched off: the followers get their own knobs back on their next tick.
        bool active = session.active;
        if (session.driverId == session.ownId)
        {
            out.endBroadcast = true;
            active = false;
        }

        if (out.parameters.on (ParamId::followGlobal) && active)
        {
            state.followingBroadcast = true;
            state.sessionMacros = session.macros;
            if (! session.style.empty() && session.style != in.currentStyle)
                styleToLoad = session.style;
        }
    }

    state.depthScale = followedMacro (Macro::depth, out, state) / 100.0f;
    return styleToLoad;
}

void followSpatialSwitch (TickTargets& out)
{
    out.spatialEnabled = out.parameters.on (ParamId::spatial);
}

void autoCorrect (const TickInputs& in, const RulebookSnapshot& book, MixState& state, TickTargets& out)
{
    // Only while the song is learned; a settled map keeps the scale it reached.
    if (mapSettledForEngine (in, state))
        return;

    auto& scale = state.perMix.topScale;
    const auto recover = [&scale] (float step) { scale = std::min (scale + step, 1.0f); };

    // A brightness the user set is theirs to judge: the scale only recovers.
    if (std::abs (followedMacro (Macro::bright, out, state) - 100.0f) > 1.0f)
    {
        recover (0.02f);
        return;
    }

    const bool allowed = out.parameters.on (ParamId::autoCorrect) && std::abs (followedMacro (Macro::warmth, out, state) - 100.0f) <= 1.0f;
    if (! allowed)
    {
        recover (0.02f);
        return;
    }

    // The chain must be running and heard for its added brightness to mean anything.
    if (! out.parameters.on (ParamId::engage) || in.outputBrightnessDb <= -90.0f)
        return;

    const double added = in.outputBrightnessDb - in.inputBrightnessDb;
    if (added > book.maxAddedTopDb + 2.0)
        scale = std::max (scale - 0.02f, 0.5f);
    else if (added < book.maxAddedTopDb - 2.5)
        recover (0.012f);
}

void energyRide (const TickInputs& in, const RulebookSnapshot& book, MixState& state, TickTargets& out)
{
    float width = followedMacro (Macro::width, out, state);
    state.songEnergy = 0.0f;

    const bool autoRides = out.parameters.on (ParamId::advAuto);
    if ((autoRides || out.parameters.on (ParamId::advFx)) && book.automation.present)
    {
        const auto& automation = book.automation;
        const float level = in.sessionLevelDb;
        if (level > -119.0f)
        {
            if (state.energySlowDb < -119.0f)
                state.energySlowDb = level;
            state.energySlowDb += 0.03f * (level - state.energySlowDb);
            const double span = std::max (automation.energyRangeDb, 1.0);
            state.songEnergy = (float) std::clamp ((level - state.energySlowDb) / span, 0.0, 1.0);
        }

        if (autoRides)
            width *= (float) (1.0 + state.songEnergy * automation.widthAmount);
        state.perMix.rideDb = out.parameters.on (ParamId::autoRideOn) ? (float) (state.songEnergy * automation.volumeRideDb) : 0.0f;
    }

    state.widthPercent = width;
    out.songEnergy = state.songEnergy;
}
