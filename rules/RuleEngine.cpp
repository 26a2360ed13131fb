#include "rules/RuleEngine.h"

#include "chain/ParameterIds.h"
#include "rules/TickSteps.h"

void RuleEngine::tick (TickInputs inputs, TickHost& host) noexcept
{
    TickTargets out (inputs);

    try
    {
        runSteps (inputs, host, out);
    }
    catch (...)
    {
        // A step that fails ends the tick; the next tick starts over.
    }

    host.apply (out);
}

void RuleEngine::resetMixState (bool duringRestore, const TickInputs& inputs, TickHost& host)
{
    TickTargets out (inputs);
    resetMix (duringRestore, state, out);
    host.apply (out);
}

void RuleEngine::runSteps (TickInputs& in, TickHost& host, TickTargets& out)
{
    auto book = in.rulebook;
    auto status = in.rulebookStatus;
    auto style = in.currentStyle;

    // The mix state first: a reset the render thread took, a re-listen of the
    // whole session, the user's own moves, and a rulebook edited on disk.
    finishAnalysisReset (in, state, out);
    followHubGeneration (in, state, out);
    detectOverrides (state, out);

    // A rulebook taken during the tick (edited on disk, or named by the
    // session file or a followed broadcast) rules the rest of the tick, and
    // the mix starts over.
    const auto takeRulebook = [&] (const std::optional<ReloadedRulebook>& taken)
    {
        if (! taken)
            return;
        book = taken->rulebook;
        status = taken->status;
        resetMix (false, state, out);
    };

    takeRulebook (host.reloadRulebookIfChanged());

    syncRack (in, state, out);
    applyLimiterCeiling (*book, out);
    applyResonanceStrength (*book, out);
    autoLock (in, state, out);
    startReferenceAnalysis (in, state, out);
    autoPan (in, state, out);

    if (const auto engineer = readSessionFile (in, state, out))
        takeRulebook (host.loadFollowedStyle (*engineer));

    measureTrack (in, state);
    detectTempo (in, state, out);

    // The master bus has its own decisions and nothing of a track's.
    if (out.parameters.on (ParamId::mode))
    {
        followSpatialSwitch (out);
        decideMasterBus (in, *book, state, out);
        return;
    }

    const auto key = identifyInstrument (in, state, out);
    decideTrackFlags (key, out);

    // A finished loop gets the neutral chain and nothing else.
    if (getsNeutralChain (key))
    {
        const auto publication = decideNeutralChain (in, book, state, out);
        state.hubPanTarget = host.publishToHub (publication).panTarget;
        return;
    }

    if (const auto followed = followBroadcast (in, state, out))
        if (const auto loaded = host.loadFollowedStyle (*followed))
        {
            takeRulebook (loaded);
            style = *followed;
        }

    autoCorrect (in, *book, state, out);
    energyRide (in, *book, state, out);

    // The analysis service is asked about the track as this tick measured
    // it; a usable reply of it takes the rulebook's place in the decisions
    // from here on.
    in.serviceReply = host.requestBrainDecision (style, in.trackName, state.features);

    stageGain (in, *book, state, out);
    applyPluginJobs (in, *book, state, out);

    // The track in the session: its offsets and names, its suggested role and
    // level go to the hub, which places every track again and hands back
    // this one's role and pan.
    HubPublication publication;
    decideOutputOffsets (in, state, out, publication);
    publication.styleName = status;
    publication.instrumentKey = key;
    publication.suggestedRole = suggestRole (in, state, key);
    publication.levelDb = publishedLevel (in, state, out);
    publication.rulebook = book;
    const auto placement = host.publishToHub (publication);
    out.publishedLevelDb = (float) publication.levelDb;
    takeRole (in, placement, state, out);

    autoVolumeAndRide (in, state, out);
    decideEq (in, *book, state, out);
    decideCompression (in, *book, state, out);
    decideSaturation (in, *book, state, out);
    decideDeEsser (in, *book, state, out);
    decideVocalChain (in, *book, state, out);
    decideTempoAndKickDuck (in, *book, state, out);
    decideSends (in, *book, state, out);
    decidePitchAndKey (in, *book, state, out);
    vocalListener (key, state, out);
    recordTrims (state, out);
}
