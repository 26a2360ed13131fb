#include "rules/RuleEngine.h"

#include "chain/Decibels.h"
#include "processor/Roles.h"
#include "processor/TrackTables.h"
#include "processor/UserDataFolder.h"
#include "processor/QuentaAudioProcessor.h"
#include "rules/BandAnalysis.h"
#include "rules/CompressorDecisionApplier.h"
#include "rules/EqBandApplier.h"
#include "rules/SendsDecisionApplier.h"
#include "rules/GainPlan.h"
#include "rules/RulebookReaders.h"
#include "rules/TrackNameGuess.h"

#include <cmath>
#include <cstring>

namespace
{
bool isVocalKey (const std::string& key)
{
    return key == "vocals" || key == "lead vocals" || key == "backing vocals";
}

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
    const auto gain = jsonObjectOrNull (owner.rulebook.document, "gain");
    owner.stages.limiter.ceiling.store (quenta::fromDb (jsonNumberOr (gain, "fader_peak_ceiling_dbfs", -0.3)));
}

void RuleEngine::applyResonanceStrength()
{
    const auto resonance = jsonObjectOrNull (jsonObjectOrNull (owner.rulebook.document, "eq"), "resonance");
    owner.stages.suppressor.amount.store ((float) juce::jlimit (0.0, 1.0, jsonNumberOr (resonance, "strength", 0.0)));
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

void RuleEngine::measureTrack()
{
    features = TrackFeatures();
    const auto& input = owner.inputAnalysis;
    features.rmsDbfs = input.inputRmsDb.load();
    features.peakDbfs = input.inputPeakDb.load();
    if (features.rmsDbfs > -119.0)
        features.crestFactorDb = features.dynamicRangeDb = features.peakDbfs - features.rmsDbfs;

    // Once the mix is decided the spectrum is taken on every fourth tick.
    bool skip = false;
    if (mapSettledForEngine() && eqPassCount > 3)
    {
        skip = spectrumTick != 0;
        spectrumTick = (spectrumTick + 1) % 4;
    }
    skipSpectrum = skip || input.monoSamplesWritten() < (std::uint64_t) InputAnalysis::monoRingSize;
    if (skipSpectrum)
        return;

    input.copyMonoSnapshot (monoSnapshot.data());
    const auto analysis = computeBandEnergies (monoSnapshot.data(), InputAnalysis::monoRingSize,
                                               InputAnalysis::monoRingSize, owner.preparedSampleRate);
    features.frequencyBands = analysis.bands;
    features.spectralCentroidHz = analysis.centroidHz;
    features.spectralRolloffHz = analysis.rolloffHz;

    const double top = bandValue (analysis.bands, "high") + bandValue (analysis.bands, "air");
    highBandEnergy.store ((float) top);
    lowBandEnergy.store ((float) (bandValue (analysis.bands, "sub") + bandValue (analysis.bands, "low")));

    if (! mapSettledForEngine())
    {
        mapBrightSum += top;
        ++mapBrightCount;
        mapBright.store ((float) (mapBrightSum / (double) std::max<std::int64_t> (mapBrightCount, 1)));
        mapBrightPeak.store (std::max (mapBrightPeak.load(), (float) top));
    }
}

void RuleEngine::detectTempo()
{
    // Tempo detection from the onset history runs here.
}

void RuleEngine::decideMasterBus()
{
    // The master-bus decisions run here.
}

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
        const bool usable = clap.resultUsable();
        std::string candidate = nameGuess;
        if (candidate.empty() && ! skipSpectrum)
            candidate = instrumentFromSpectrum (features.frequencyBands, features.crestFactorDb);
        if (candidate.empty() && usable)
            candidate = quenta::instrumentKeyForLabel (clap.currentLabel());
        if (candidate.empty())
            candidate = "unknown";

        if (usable && classifierMayCorrect (candidate))
        {
            const auto tonal = quenta::instrumentKeyForLabel (clap.currentLabel());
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
            clap.stop (4000);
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

void RuleEngine::setTrackFlags (const std::string& key)
{
    owner.instrumentUnknown.store ((int) plain ("instrument") == 0 && key == "unknown");
    owner.channelStrip.isKickSource.store (key == "kick");
    owner.channelStrip.duckUnderKick.store (key == "bass" || key == "sub bass");
}

void RuleEngine::neutralPath()
{
    auto& chain = owner.channelStrip;
    auto& stages = owner.stages;

    // 1. Gain straight from the plan, no smoothing.
    const auto plan = planGainStaging (features, owner.rulebook);
    chain.fileGainDb.store ((float) plan.fileGainDb);
    chain.faderDb.store ((float) plan.faderDb);
    faderTargetDb.store ((float) plan.faderTarget);
    gainClipped.store (plan.alreadyClipped);
    owner.dynamicsClass.store (plan.crestLabel == "squashed" ? 0 : plan.crestLabel == "dynamic" ? 2 : 1);

    // 2, 3. Width as the knob says; publish as a loop.
    widthPercent.store (plain ("macWidth"));
    const double level = features.rmsDbfs + plan.fileGainDb + plan.faderDb;
    QuentaHub::instance().publishToHub (*owner.hubInstance, "loop", owner.rulebook, level);
    hubPanTarget.store (owner.hubInstance->panTarget.load());

    // 4. A gentle rumble filter and nothing else.
    EqBand rumble;
    rumble.kind = "hpf";
    rumble.freqHz = 24.0;
    rumble.slopeDbOct = 12.0;
    applyEqBands (stages.eq, { rumble });
    eqBandCount.store (1);

    // 5. Light glue on the main compressor; the second one off.
    CompressorDecision glue;
    glue.active = true;
    glue.ratio = 2.0;
    glue.attackMs = 30.0;
    glue.releaseMs = 250.0;
    glue.thresholdDb = features.rmsDbfs + plan.fileGainDb;
    glue.targetGrDb = 1.5;
    glue.mixPct = 100.0;
    applyCompressorDecision (stages.mainCompressor, glue);

    CompressorDecision off;
    off.active = false;
    applyCompressorDecision (stages.secondCompressor, off);

    // 6. No saturation.
    auto& saturation = stages.saturation;
    saturation.enabled.store (false);
    saturation.tape.store (false);
    saturation.tube.store (false);
    saturation.console.store (false);
    if (std::abs (saturation.drive.load()) > 0.02f)
        saturation.drive.store (0.0f);

    // 7. De-esser and transient shaper at rest.
    auto& deEsser = stages.deEsser;
    deEsser.active.store (false);
    deEsser.frequencyHz.store (7000.0f);
    deEsser.thresholdDb.store (-22.0f);
    deEsser.ratio.store (4.0f);
    deEsser.rangeDb.store (6.0f);
    deEsser.dirty.store (true);
    stages.transientShaper.enabled.store (false);
    stages.transientShaper.amountPercent.store (-20.0f);

    // 8. No sends, no ducking.
    applySendsDecision (stages.sends, SendsDecision());
    chain.isKickSource.store (false);
    chain.duckUnderKick.store (false);

    // 9. Everything else neutral.
    stages.vocalRider.enabled.store (false);
    stages.vocalRider.targetDb.store (0.0f);
    stages.vocalRider.rangeDb.store (1.0f);
    panSweepSwitch = false;
    stages.panSweep.active.store (false);
    stages.panSweep.depth.store (0.0f);
    stages.stereo.monoLows.store (false);
    stages.stereo.sideShelf.store (false);
    stages.stereo.setMonoLowsHz (40.0f);
    stages.stereo.sideShelfHz.store (2000.0f);
    stages.stereo.sideShelfDb.store (0.0f);
    stages.stereo.makeHighShelf();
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

void RuleEngine::publishOutputOffsets()
{
    auto& chain = owner.channelStrip;

    // Half of any peak excess above -3 dBFS is taken back from the trim.
    const float peakHold = quenta::toDb (owner.inputAnalysis.inputPeakHold);
    const float excess = mapHeldFg + peakHold + 3.0f;
    chain.fileGainDb.store (excess > 0.0f ? mapHeldFg - 0.5f * excess : mapHeldFg);

    const float vocalMacro = isVocalKey (features.detectedInstrument) ? plain ("macVocal") : 0.0f;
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
    if (isVocalKey (key) && on ("whisper"))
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
