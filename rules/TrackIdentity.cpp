// The track's identity in the tick: which instrument it is, what it sends
// the session hub, and the role the hub gives back.
#include "rules/RuleEngine.h"

#include "chain/Decibels.h"
#include "processor/QuentaAudioProcessor.h"
#include "hub/Roles.h"
#include "rules/TrackTables.h"
#include "rules/UserDataFolder.h"
#include "rules/TrackNameGuess.h"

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

std::string RuleEngine::instrumentStep()
{
    const int choice = (int) plain ("instrument");
    const std::string nameGuess = instrumentFromTrackName (owner.trackName.get().toStdString());
    auto& clap = *owner.clapEngine;

    // The classifier listens to an unnamed Auto track while the host plays live.
    if (nameGuess.empty() && choice == 0 && ! clapStarted && ! clapRetired && ! owner.isNonRealtime())
    {
        clap.start (userDataFolder().getChildFile ("models"), owner.preparedSampleRate);
        clapStarted = true;
    }
    owner.feedClap.store (clapStarted);

    std::string key;
    if (choice == 0 && skipSpectrum && ! lastInstrumentKey.empty())
    {
        key = lastInstrumentKey;
    }
    else if (choice != 0)
    {
        detectedInstrument.clear();
        pendingInstrument.clear();
        pendingInstrumentTicks = 0;
        key = quenta::instrumentKeyForChoice ((float) choice);
    }
    else if (! heldInstrumentKey.empty())
    {
        detectedInstrument = heldInstrumentKey;
        key = heldInstrumentKey;
    }
    else
    {
        const auto heard = clap.result();
        const bool usable = heard.usable();
        std::string candidate = nameGuess;
        if (candidate.empty() && ! skipSpectrum)
            candidate = instrumentFromSpectrum (features.frequencyBands, features.crestFactorDb);
        if (candidate.empty() && usable)
            candidate = quenta::instrumentKeyForLabel (heard.label);
        if (candidate.empty())
            candidate = "unknown";

        if (usable && classifierMayCorrect (candidate))
        {
            const auto tonal = quenta::instrumentKeyForLabel (heard.label);
            if (isTonalClassifierKey (tonal))
                candidate = tonal;
        }

        // A change of instrument needs the same candidate on 8 ticks in a row.
        if (detectedInstrument.empty())
        {
            detectedInstrument = candidate;
        }
        else if (candidate == detectedInstrument)
        {
            pendingInstrument.clear();
            pendingInstrumentTicks = 0;
        }
        else if (candidate == pendingInstrument)
        {
            if (pendingInstrumentTicks++ == 7)
            {
                detectedInstrument = candidate;
                pendingInstrument.clear();
                pendingInstrumentTicks = 0;
            }
        }
        else
        {
            pendingInstrument = candidate;
            pendingInstrumentTicks = 1;
        }

        owner.detectedInstrumentLabel = detectedInstrument;

        // The classifier retires once the instrument has been stable for 6 ticks.
        if (! clapStarted || clapRetired || detectedInstrument == "unknown" || ! pendingInstrument.empty())
        {
            clapStableTicks = 0;
        }
        else if (clapStableTicks++ == 5)
        {
            clap.stop();
            clapStarted = false;
            clapRetired = true;
            clapStableTicks = 0;
        }

        key = detectedInstrument;
    }

    lastInstrumentKey = key;
    features.detectedInstrument = key;
    return key;
}

void RuleEngine::publishOutputOffsets()
{
    auto& chain = owner.channelStrip;

    // Half of any peak excess above -3 dBFS is taken back from the trim.
    const float peakHold = quenta::toDb (owner.inputAnalysis.inputPeakHold);
    const float excess = mapHeldFg + peakHold + 3.0f;
    chain.fileGainDb.store (excess > 0.0f ? mapHeldFg - 0.5f * excess : mapHeldFg);

    const float vocalMacro = quenta::isVocalKey (features.detectedInstrument) ? plain ("macVocal") : 0.0f;
    chain.faderDb.store (owner.mapHeldFd.load() + correctionDb + vocalMacro);

    faderTargetDb.store ((float) lastGainPlan.faderTarget);
    gainClipped.store (lastGainPlan.alreadyClipped);
    owner.dynamicsClass.store (lastGainPlan.crestLabel == "squashed" ? 0 : lastGainPlan.crestLabel == "dynamic" ? 2 : 1);

    owner.hubInstance->trackName = owner.trackName.get().toStdString();
    owner.hubInstance->styleName = owner.rulebookStatus.toStdString();
}

void RuleEngine::publishRole (const std::string& key)
{
    auto& hub = QuentaHub::instance();
    auto& record = *owner.hubInstance;
    const auto& map = owner.songMap;

    const float active = map.mapActivePercent.load();
    const float range = map.mapDynamicRangeDb.load();
    const float bright = mapBright.load();
    const bool settled = mapSettledForEngine();
    const bool heard = settled || map.mapCoveredSeconds.load() >= 8.0f;

    bool noVocal = true;
    {
        const std::lock_guard<std::mutex> lock (hub.mutex);
        for (const auto& entry : hub.instances)
            if (entry.second->instrumentKey == "vocals" || entry.second->instrumentKey == "lead vocals")
                noVocal = false;
    }

    auto suggested = [&] () -> const char* {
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
    };
    record.suggestedRole = suggested();

    const double level = (useMapLevel() ? (double) map.mapLoudDb.load() : features.rmsDbfs)
                         + owner.channelStrip.fileGainDb.load() + owner.channelStrip.faderDb.load();
    hub.publishToHub (record, key, owner.rulebook, level);

    std::string role;
    if (! owner.userRole.empty())
    {
        role = owner.userRole;
    }
    else
    {
        const std::lock_guard<std::mutex> lock (hub.mutex);
        role = record.role;
    }

    if (role != owner.roleKey)
    {
        const auto description = describeRole (role, active);
        owner.roleKey = role;
        owner.roleTitle = description.title;
        owner.roleSubtitle = description.subtitle;
        owner.roleSummary = description.summary;
        owner.roleDetails = description.details;
        owner.roleConfidence = owner.userRole.empty() ? description.confidence : 2;
    }

    record.publishedLevelDb.store ((float) level);
    record.settled.store (settled);
    hubPanTarget.store (record.panTarget.load());
}
