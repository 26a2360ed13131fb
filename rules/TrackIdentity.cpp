// The track's identity in the tick: which instrument it is, what it sends
// the session hub, and the role the hub gives back.
#include "chain/ParameterIds.h"
#include "rules/TickSteps.h"

#include "chain/Decibels.h"
#include "hub/Roles.h"
#include "rules/TrackNameGuess.h"
#include "rules/TrackTables.h"

namespace
{
// Candidates the classifier may overrule with a tonal instrument.
bool classifierMayCorrect (const std::string& key)
{
    return key == "kick" || key == "drums" || key == "snare" || key == "toms" || key == "percussion" || key == "unknown";
}

bool isTonalClassifierKey (const std::string& key)
{
    static const char* const tonal[] { "piano", "keys", "organ", "guitar", "acoustic guitar", "electric guitar",
                                       "strings", "brass", "sax", "flute", "synth", "pad", "vocals", "lead vocals",
                                       "backing vocals", "marimba", "vibraphone", "xylophone" };
    for (auto* k : tonal)
        if (key == k)
            return true;
    return false;
}
} // namespace

std::string identifyInstrument (const TickInputs& in, MixState& state, TickTargets& out)
{
    const int choice = (int) out.parameters.plain (ParamId::instrument);
    const std::string nameGuess = instrumentFromTrackName (in.trackName);
    const auto& clap = in.classifier;
    auto& features = state.features;

    // The classifier listens to an unnamed Auto track while the host plays live.
    if (nameGuess.empty() && choice == 0 && ! state.clapStarted && ! state.clapRetired && ! in.offline)
    {
        out.classifier = TickTargets::Classifier::start;
        state.clapStarted = true;
    }
    out.feedClassifier = state.clapStarted;

    // A silent window says nothing about what plays in a rest: like a stale
    // spectrum it keeps the key and counts nothing, so a rest is no change.
    const bool heardNothing = state.skipSpectrum || spectrumHeardNothing (features.frequencyBands);

    std::string key;
    if (choice == 0 && heardNothing && ! state.lastInstrumentKey.empty())
    {
        key = state.lastInstrumentKey;
    }
    else if (choice != 0)
    {
        state.detectedInstrument.clear();
        state.pendingInstrument.clear();
        state.pendingInstrumentTicks = 0;
        key = quenta::instrumentKeyForChoice ((float) choice);
    }
    else if (! state.perMix.heldInstrumentKey.empty())
    {
        state.detectedInstrument = state.perMix.heldInstrumentKey;
        key = state.perMix.heldInstrumentKey;
    }
    else
    {
        const bool usable = clap.usable();
        const auto classifierKey = usable ? quenta::instrumentKeyForLabel (clap.label) : std::string();
        std::string candidate = nameGuess;
        if (candidate.empty() && ! heardNothing)
            candidate = instrumentFromSpectrum (features.frequencyBands, features.crestFactorDb);
        if (candidate.empty() && usable)
            candidate = classifierKey;
        if (candidate.empty())
            candidate = "unknown";

        if (usable && classifierMayCorrect (candidate) && isTonalClassifierKey (classifierKey))
            candidate = classifierKey;

        // A change of instrument needs the same candidate on 8 ticks in a row.
        if (state.detectedInstrument.empty())
        {
            state.detectedInstrument = candidate;
        }
        else if (candidate == state.detectedInstrument)
        {
            state.pendingInstrument.clear();
            state.pendingInstrumentTicks = 0;
        }
        else if (candidate == state.pendingInstrument)
        {
            if (state.pendingInstrumentTicks++ == 7)
            {
                state.detectedInstrument = candidate;
                state.pendingInstrument.clear();
                state.pendingInstrumentTicks = 0;
            }
        }
        else
        {
            state.pendingInstrument = candidate;
            state.pendingInstrumentTicks = 1;
        }

        out.detectedInstrumentLabel = state.detectedInstrument;

        // The classifier retires once the instrument has been stable for 6 ticks.
        auto& stableTicks = state.perMix.clapStableTicks;
        if (! state.clapStarted || state.clapRetired || state.detectedInstrument == "unknown" || ! state.pendingInstrument.empty())
        {
            stableTicks = 0;
        }
        else if (stableTicks++ == 5)
        {
            out.classifier = TickTargets::Classifier::stop;
            state.clapStarted = false;
            state.clapRetired = true;
            stableTicks = 0;
        }

        key = state.detectedInstrument;
    }

    state.lastInstrumentKey = key;
    features.detectedInstrument = key;
    return key;
}

std::string instrumentKnownBeforeListening (const ParameterSnapshot& parameters, const std::string& heldInstrument,
                                            const std::string& trackName)
{
    // As the tick above decides before anything is heard: the spectrum then
    // says nothing and the classifier has nothing yet, so a name is the
    // first candidate it takes.
    const int choice = (int) parameters.plain (ParamId::instrument);
    if (choice != 0)
        return quenta::instrumentKeyForChoice ((float) choice);
    if (! heldInstrument.empty())
        return heldInstrument;
    const auto named = instrumentFromTrackName (trackName);
    return named.empty() ? std::string ("unknown") : named;
}

void decideTrackFlags (const std::string& key, TickTargets& out)
{
    out.instrumentUnknown = (int) out.parameters.plain (ParamId::instrument) == 0 && key == "unknown";
    out.isKickSource = key == "kick";
    out.duckUnderKick = key == "bass" || key == "sub bass";
}

namespace
{
int dynamicsClassOf (const GainDecision& plan)
{
    return plan.crestLabel == "squashed" ? 0 : plan.crestLabel == "dynamic" ? 2 : 1;
}
} // namespace

void decideOutputOffsets (const TickInputs& in, MixState& state, TickTargets& out, HubPublication& publication)
{
    // Half of any peak excess above -3 dBFS is taken back from the trim.
    const float peakHold = quenta::toDb (in.inputPeakHold);
    const float excess = state.mapHeldFg + peakHold + 3.0f;
    out.fileGainDb = excess > 0.0f ? state.mapHeldFg - 0.5f * excess : state.mapHeldFg;

    const float vocalMacro = quenta::isVocalKey (state.features.detectedInstrument) ? followedMacro (Macro::vocal, out, state) : 0.0f;
    out.faderDb = state.mapHeldFd + state.perMix.correctionDb + vocalMacro;

    // The target the track is staged to comes from the map's plan; whether it
    // clipped and how dynamic it is, from the level just measured.
    state.faderTargetDb = (float) state.mapPlan.faderTarget;
    state.gainClipped = state.measuredPlan.alreadyClipped;
    out.dynamicsClass = dynamicsClassOf (state.measuredPlan);

    publication.trackName = in.trackName;
}

std::string suggestRole (const TickInputs& in, const MixState& state, const std::string& key)
{
    const auto& map = in.map;
    const float active = map.activePercent;
    const float range = map.dynamicRangeDb;
    const float bright = state.perMix.mapBright;
    const bool heard = mapSettledForEngine (in, state) || map.coveredSeconds >= 8.0f;
    const bool noVocal = ! in.sessionHasLeadVocal;

    if (key == "kick" || key == "bass" || key == "sub bass")
        return RoleKeys::foundation;
    if (key == "drums" || key == "snare" || key == "hi-hat" || key == "toms" || key == "overheads" || key == "cymbals")
        return RoleKeys::rhythmic;
    if (key == "vocals" || key == "lead vocals")
        return RoleKeys::lead;
    if (key == "backing vocals")
        return RoleKeys::support;
    if (key == "percussion" || key == "congas" || key == "shaker" || key == "click" || key == "ekwe" || key == "wood" || key == "spoon")
        return RoleKeys::rhythmic;
    if (heard && active > 65.0f && range < 7.0f && bright > 0.28f)
        return RoleKeys::textural;
    if (heard && active < 35.0f)
        return RoleKeys::accent;
    if (heard && range > 10.0f && noVocal && active > 50.0f)
        return RoleKeys::lead;
    return RoleKeys::support;
}

double publishedLevel (const TickInputs& in, const MixState& state, const TickTargets& out)
{
    const double heardLevel = useMapLevel (in, state) ? (double) in.map.loudDb : state.features.rmsDbfs;
    return heardLevel + out.fileGainDb.value_or (0.0f) + out.faderDb.value_or (0.0f);
}

void takeRole (const TickInputs& in, const HubPlacement& placement, MixState& state, TickTargets& out)
{
    const auto role = in.userRole.empty() ? placement.role : in.userRole;

    if (role != state.perMix.roleKey)
    {
        state.perMix.roleKey = role;
        const auto description = describeRole (role, in.map.activePercent);
        out.role = TickTargets::Role { role, description, in.userRole.empty() ? description.confidence : 2 };
    }

    out.publishedSettled = mapSettledForEngine (in, state);
    state.hubPanTarget = placement.panTarget;
    state.hubClash = placement.clash;
    state.hubClashFreqHz = placement.clashFreqHz;
    state.hubClashCutDb = placement.clashCutDb;
}
