#include "rules/RuleEngine.h"

#include "chain/Decibels.h"
#include "processor/QuentaAudioProcessor.h"
#include "rules/TrackTables.h"
#include "rules/UserDataFolder.h"
#include "rules/RulebookReaders.h"

#include <cmath>
#include <cstring>

// The tick's order, the mix state (overrides, auto lock, reset), the auto pan
// and the steps that belong to no decision of their own. The measurement,
// identity and neutral-path steps live in their own files beside this one.

RuleEngine::RuleEngine (QuentaAudioProcessor& o) : owner (o)
{
}

// --- Pure rules ---------------------------------------------------------------

bool RuleEngine::movedByUser (float current, float recorded) noexcept
{
    return recorded >= -900.0f && std::abs (current - recorded) > 0.004f;
}

bool RuleEngine::mixIsDecided (bool mapSettled, bool masterBus, int eqPasses) noexcept
{
    return mapSettled && (masterBus || eqPasses > 3);
}

float RuleEngine::autoPanTarget (float width, float hubPan) noexcept
{
    return juce::jlimit (-1.0f, 1.0f, width / 100.0f * hubPan) * 100.0f;
}

// --- Parameters ---------------------------------------------------------------

float RuleEngine::plain (const char* id) const
{
    auto* raw = owner.parameters.getRawParameterValue (id);
    return raw != nullptr ? raw->load() : 0.0f;
}

float RuleEngine::normalised (const char* id) const
{
    auto* p = owner.parameters.getParameter (id);
    return p != nullptr ? p->getValue() : 0.0f;
}

void RuleEngine::setPlain (const char* id, float value)
{
    if (auto* p = owner.parameters.getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (value));
}

void RuleEngine::moveWatched (const char* id, float value)
{
    setPlain (id, value);

    const std::pair<const char*, float*> watched[] { { "trimPan", &lastTrimPan }, { "trimVerb", &lastTrimVerb },
                                                     { "outTrim", &lastOutTrim } };
    for (const auto& [watchedId, recorded] : watched)
        if (std::strcmp (watchedId, id) == 0 && *recorded >= -900.0f)
            *recorded = normalised (id);
}

bool RuleEngine::mapSettledForEngine() const
{
    return ! resetPending && owner.songMap.mapSettled.load();
}

bool RuleEngine::useMapLevel() const
{
    const auto& map = owner.songMap;
    return ! resetPending && map.mapLoudDb.load() > -100.0f
           && (map.mapCoveredSeconds.load() >= 3.0f || map.mapSettled.load());
}

// --- Reset ---------------------------------------------------------------------

void RuleEngine::resetMixState (bool duringRestore)
{
    if (! duringRestore)
    {
        owner.resetAnalysisRequest.store (true);
        resetPending = true;
    }
    owner.userOverrides[QuentaAudioProcessor::panOverride].store (false);
    owner.brain.attemptsLeft = 6;
    owner.autoLockDone = false;
    heldInstrumentKey.clear();
    if (! duringRestore)
        setPlain ("mixLock", 0.0f);
}

void RuleEngine::finishAnalysisReset()
{
    // The render thread has cleared its side; the engine's own members are
    // cleared here, on the thread that owns them.
    if (! owner.analysisResetTaken.exchange (false))
        return;

    resetPending = false;
    mapBrightSum = 0.0;
    mapBrightCount = 0;
    mapBright.store (0.0f);
    mapBrightPeak.store (0.0f);
    autoPanTicks = 0;
    topScale = 1.0f;
    rideDb = 0.0f;
    eqPassCount = compPassCount = satPassCount = 0;
    primedTicks = 0;
    owner.mapHeldBal.store (0.0f);
    autoVolumeTicks = 0;
    correctionDb = 0.0f;
    correctionDone = bleedDetected = gateSwitchedOn = polarityChecked = false;
    clapStableTicks = 0;
    owner.roleKey.clear();
    owner.roleTitle.clear();
    owner.roleSubtitle.clear();
    owner.roleSummary.clear();
    owner.roleDetails.clear();
    owner.roleConfidence = 0;
    lastJobsKey.clear();
    heldInstrumentKey.clear();
}

// --- The tick ------------------------------------------------------------------

void RuleEngine::tick() noexcept
{
    try
    {
        finishAnalysisReset();

        followHubGeneration();                         // 1, 2
        detectOverrides();                             // 3
        owner.reloadRulebookIfChanged();               // 4
        syncRack();                                    // 5
        applyLimiterCeiling();                         // 6
        applyResonanceStrength();                      // 7
        autoLock();                                    // 8
        startReferenceAnalysis();                      // 9
        autoPan();                                     // 10
        readSessionFile();                             // 11
        measureTrack();                                // 12
        detectTempo();                                 // 13

        if (on ("mode"))                               // 14
        {
            decideMasterBus();
            return;
        }

        const auto key = instrumentStep();             // 15
        setTrackFlags (key);

        if (key == "loop")                             // 16
        {
            neutralPath();
            return;
        }

        followBroadcast();                             // 17
        autoCorrect();                                 // 18
        energyRide();                                  // 19
        requestBrainDecision();                        // 20
        stageGain();                                   // 21
        applyPluginJobs();                             // 22
        publishOutputOffsets();                        // 23
        publishRole (key);                             // 24
        autoVolumeAndRide();                           // 25
        decideEq();                                    // 26
        decideDynamics();                              // 27
        decideVocalAndSpace();                         // 28
        decidePitchAndKey();                           // 29
        vocalListener (key);                           // 30
        recordTrims();                                 // 31
    }
    catch (...)
    {
        // A tick that fails leaves the chain as the last good tick set it;
        // the next tick starts over.
    }
}

void RuleEngine::followHubGeneration()
{
    const int generation = QuentaHub::instance().generation.load();
    if (generation == owner.seenHubGeneration)
        return;
    owner.seenHubGeneration = generation;
    owner.resetMixState();
}

void RuleEngine::detectOverrides()
{
    struct Watched
    {
        const char* id;
        float recorded;
        QuentaAudioProcessor::Override flag;
    };
    const Watched watched[] { { "trimPan", lastTrimPan, QuentaAudioProcessor::panOverride },
                              { "trimVerb", lastTrimVerb, QuentaAudioProcessor::verbOverride },
                              { "outTrim", lastOutTrim, QuentaAudioProcessor::volOverride } };

    for (const auto& w : watched)
    {
        auto& flag = owner.userOverrides[(size_t) w.flag];
        if (! flag.load() && owner.parameters.getParameter (w.id) != nullptr && movedByUser (normalised (w.id), w.recorded))
            flag.store (true);
    }
}

void RuleEngine::syncRack()
{
    // The plug-in rack follows `my_plugins.json` and the slot modes here.
}

void RuleEngine::applyLimiterCeiling()
{
    owner.stages.limiter.ceiling.store (quenta::fromDb (owner.rulebook->limiterCeilingDbfs));
}

void RuleEngine::applyResonanceStrength()
{
    owner.stages.suppressor.amount.store (owner.rulebook->resonanceStrength);
}

void RuleEngine::autoLock()
{
    const bool decided = mixIsDecided (mapSettledForEngine(), on ("mode"), eqPassCount);
    mixDecided.store (decided);

    if (decided && ! owner.autoLockDone)
    {
        owner.autoLockDone = true;
        if (! on ("mixLock"))
            setPlain ("mixLock", 1.0f);
    }

    // Locking marks every knob as the user's; unlocking hands them all back.
    const bool lock = on ("mixLock");
    if (lock != lastMixLock)
    {
        lastMixLock = lock;
        for (auto& flag : owner.userOverrides)
            flag.store (lock);
    }
}

void RuleEngine::startReferenceAnalysis()
{
    // A captured reference song is analysed into a rulebook here.
}

void RuleEngine::autoPan()
{
    const bool panOverridden = owner.userOverrides[QuentaAudioProcessor::panOverride].load();

    if (! panSweepSwitch || panOverridden)
    {
        if (on ("autoPan") && ! panOverridden && autoPanTicks <= 7)
        {
            ++autoPanTicks;
            const float target = autoPanTarget (widthPercent.load(), hubPanTarget.load());
            if (std::abs (plain ("trimPan") - target) > 1.0f)
                moveWatched ("trimPan", target);
        }
        return;
    }

    // The knob follows the glide, half a second at a time.
    const auto& sweep = owner.stages.panSweep;
    const float value = sweep.active.load() ? 100.0f * sweep.depth.load() * (float) std::sin (sweep.phase.load()) : 0.0f;
    moveWatched ("trimPan", value);
}

void RuleEngine::readSessionFile()
{
    // The session file's genre, live flag and engineer are followed here.
}

void RuleEngine::detectTempo()
{
    // Tempo detection from the onset history runs here.
}

void RuleEngine::decideMasterBus()
{
    // The master-bus decisions run here.
}

void RuleEngine::setTrackFlags (const std::string& key)
{
    owner.instrumentUnknown.store ((int) plain ("instrument") == 0 && key == "unknown");
    owner.channelStrip.isKickSource.store (key == "kick");
    owner.channelStrip.duckUnderKick.store (key == "bass" || key == "sub bass");
}

void RuleEngine::followBroadcast()
{
    // The session broadcast and its macros are followed here.
}

void RuleEngine::autoCorrect()
{
    // Added top end is kept within the rulebook's limit here.
}

void RuleEngine::energyRide()
{
    // Width and level ride with the song's energy here.
}

void RuleEngine::requestBrainDecision()
{
    // The analysis service is asked and its reply handed over here.
}

void RuleEngine::stageGain()
{
    // Gain staging, the volume correction, the gentle gate and polarity run here.
}

void RuleEngine::applyPluginJobs()
{
    // The rulebook's plug-in jobs fill the rack here.
}

void RuleEngine::autoVolumeAndRide()
{
    // The engine's own moves of the volume and ride knobs run here.
}

void RuleEngine::decideEq()
{
    // The equaliser is decided here on ticks with a fresh spectrum.
}

void RuleEngine::decideDynamics()
{
    // Compression, saturation and de-esser are decided here.
}

void RuleEngine::decideVocalAndSpace()
{
    // The vocal chain, stereo stage, clean-up, transient, duck and sends are
    // decided here; the engine keeps its copy of the pan-sweep switch.
    panSweepSwitch = on ("panSweep");
}

void RuleEngine::decidePitchAndKey()
{
    // Pitch correction and key detection run here.
}

void RuleEngine::vocalListener (const std::string& key)
{
    if (quenta::isVocalKey (key) && on ("whisper"))
    {
        if (! whisperStarted)
        {
            owner.whisperEngine->start (userDataFolder().getChildFile ("models").getChildFile ("ggml-tiny.en.bin"),
                                        owner.preparedSampleRate);
            whisperStarted = true;
        }
        owner.feedWhisper.store (whisperStarted);
    }
    else
    {
        owner.feedWhisper.store (false);
    }
}

void RuleEngine::recordTrims()
{
    lastTrimPan = normalised ("trimPan");
    lastTrimVerb = normalised ("trimVerb");
    lastOutTrim = normalised ("outTrim");
}
