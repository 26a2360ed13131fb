// The status snapshot the window reads: copies of the processor's meters,
// the engine's decisions and the session's counts, and the texts composed
// from them. Numbers in the texts are whole numbers written without the C
// library, so no locale a host sets changes what the window shows.
#include "processor/UiSnapshot.h"

#include "chain/LiveShifter.h"
#include "chain/ParameterIds.h"
#include "processor/QuentaAudioProcessor.h"
#include "rules/GainPlan.h"
#include "rules/GenreProfile.h"
#include "rules/TrackTables.h"

#include <cmath>

namespace
{
// Built once from UTF-8 bytes, with spaces on both sides. activeFeatures joins its names with it.
const juce::String middleDot = juce::String::fromUTF8 (" \xc2\xb7 ");
// The separator roleLine puts between the head and its account of the track.
const juce::String emDash = juce::String::fromUTF8 (" \xe2\x80\x94 ");

// Converts using the string's own byte count rather than scanning for a terminator.
juce::String fromStd (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

juce::String consoleNameFor (int consoleMode)
{
    // Only modes 1 and 2 have names. Any other value, 0 included, gives empty text.
    return consoleMode == 2 ? "SSL" : consoleMode == 1 ? "Neve" : "";
}

// The instrument the window names: the user's type, or what the automatic path detected.
juce::String instrumentTextFor (QuentaAudioProcessor& p)
{
    // A nonzero instrument parameter is the user's choice, so its key comes from the parameter
    // set. Zero means automatic, and the detector's label is shown with an "auto: " prefix.
    if ((int) p.rawParameter (ParamId::instrument) != 0)
        return fromStd (quenta::instrumentKeyForIndex (p.parameters));
    return "auto: " + p.readouts().detectedInstrumentLabel;
}
} // namespace

namespace uiText
{
juce::String dynamicsLabel (int dynamicsClass)
{
    // Out-of-range classes fold into the ends: -3 reads "squashed" and 7 reads "dynamic".
    return dynamicsClass <= 0 ? "squashed" : dynamicsClass == 1 ? "normal" : "dynamic";
}

juce::String songMapSummary (const UiSnapshot& s)
{
    // The seconds are truncated, so 7.9 s of coverage reads "listening... 7s heard".
    if (! s.heardEnough)
        return "listening... " + juce::String ((int) s.mapCoveredSeconds) + "s heard";

    // At most one descriptor is taken from each group: activity, dynamic range and noise floor.
    // For example, 45% active, a 6 dB range and a -75 dB floor give "comes and goes, steady level,
    // clean between notes".
    const float active = s.mapActivePercent;
    juce::StringArray descriptors;
    if (active >= 70.0f)
        descriptors.add ("plays most of the song");
    else if (active >= 30.0f)
        descriptors.add ("comes and goes");
    else if (active > 0.0f)
        descriptors.add ("only here and there");

    if (s.mapDynamicRangeDb >= 18.0f)
        descriptors.add ("very dynamic");
    else if (s.mapDynamicRangeDb <= 7.0f && active > 0.0f)
        descriptors.add ("steady level");

    if (s.mapFloorDb > -55.0f && active > 0.0f)
        descriptors.add ("sounds live/bleedy");
    else if (s.mapFloorDb <= -70.0f && active > 0.0f)
        descriptors.add ("clean between notes");

    // A track with no activity and a range under 18 dB gets no descriptor, and "mapped" stands in.
    return descriptors.isEmpty() ? juce::String ("mapped") : descriptors.joinIntoString (", ");
}

juce::String activeFeatures (const ActiveFeatures& f, bool masterBus)
{
    juce::StringArray names;
    if (f.vocalRider)
        names.add ("vocal rider");
    if (f.multiComp)
        names.add ("multi-comp");
    if (f.panSweep)
        names.add ("auto-pan");
    if (f.harshDuck)
        names.add ("harsh-duck");
    if (f.midSide)
        names.add (masterBus ? "mono lows" : "pad M/S");
    // Names come in a fixed order; with none on, the result is empty.
    return names.joinIntoString (middleDot);
}

juce::String pitchStatus (bool correcting, int rateDivisor, double sampleRate)
{
    // A divisor of 1 means the shifter runs at the track's own rate, so there is nothing to
    // explain.
    if (! correcting || rateDivisor == 1)
        return {};

    // One decimal place with a trailing ".0" dropped: 44100 reads "44.1 kHz" and 96000 reads "96
    // kHz".
    const auto kilohertz = [] (double hz) {
        auto text = juce::String (hz / 1000.0, 1);
        return (text.endsWith (".0") ? text.dropLastCharacters (2) : text) + " kHz";
    };
    const auto limit = " (the shifter takes at most " + kilohertz (liveShifterHighestRate) + ")";
    // Any divisor below 1 means no shifter exists. This message omits the rate limit.
    if (rateDivisor < 1)
        return "pitch not corrected: no shifter could be made at " + kilohertz (sampleRate);

    // For example, 576000 Hz with divisor 3 reads "pitch corrected at 192 kHz, 1/3 of the track's
    // 576 kHz" followed by the limit.
    const auto part = rateDivisor == 2 ? juce::String ("half") : "1/" + juce::String (rateDivisor) + " of";
    return "pitch corrected at " + kilohertz (sampleRate / rateDivisor) + ", " + part + " the track's "
         + kilohertz (sampleRate) + limit;
}

juce::String roleLine (const UiSnapshot& s)
{
    // An empty title or the placeholder "Listening" falls back to the instrument text.
    const auto head = s.roleTitle.isEmpty() || s.roleTitle == "Listening" ? s.instrumentText : s.roleTitle;
    // The master bus gets a fixed account; pan, compression and sends are not described for it.
    if (s.masterBus)
        return head + emDash + "bus glue, gentle compression across the whole mix";

    juce::StringArray tail;

    // The pan knob moves in whole steps; rounding keeps 0.7 from reading as 69 %.
    const int pan = (int) std::lround (s.pan * 100.0f);
    // Below 25 nothing is said. From 25 to 69 the text says "slightly", and from 70 it gives the
    // percentage: pan -0.3 reads "slightly left" and 0.85 reads "85% right".
    const int amount = std::abs (pan);
    const juce::String side = pan < 0 ? "left" : "right";
    if (amount >= 70)
        tail.add (juce::String (amount) + "% " + side);
    else if (amount >= 25)
        tail.add ("slightly " + side);

    if (s.compActive)
        tail.add (s.compRatio > 5.0f ? "tightly compressed" : s.compRatio > 2.5f ? "compressed" : "lightly compressed");
    if (s.duckUnderKick)
        tail.add ("ducking under the kick");
    if (s.clash)
        tail.add ("notched to make room");
    // A send at -24 dB or lower is too quiet to mention. Any instrument text holding "vocal", such
    // as an auto-detected label, gets the vocal wording.
    if (s.reverbOn && s.reverbSendDb > -24.0f)
        tail.add (s.instrumentText.containsIgnoreCase ("vocal") ? "reverb tail behind it" : "room reverb");
    if (s.delayOn)
        tail.add ("delay for depth");

    // Only the first line of the feature text is used, and it is trimmed.
    const auto features = s.activeFeatures.upToFirstOccurrenceOf ("\n", false, false).trim();
    if (features.isNotEmpty())
        tail.add (features);

    return head + emDash + (tail.isEmpty() ? juce::String ("balanced and clean") : tail.joinIntoString (", "));
}
} // namespace uiText

UiSnapshot makeUiSnapshot (QuentaAudioProcessor& p)
{
    // Fields are filled in dependency order. songMapSummary, the target level and roleLine each
    // read fields set earlier in this function, so moving a block above its inputs shows defaults.
    UiSnapshot s;
    const auto& state = p.engine().ruleEngine.state;
    const auto& readouts = state.readouts;
    auto& strip = p.render().channelStrip;

    // Meters, the gain plan and the clip flag.
    s.inputRmsDb = p.render().inputAnalysis.inputRmsDb.load();
    s.inputPeakDb = p.render().inputAnalysis.inputPeakDb.load();
    s.fileGainDb = strip.fileGainDb.load();
    s.faderDb = strip.faderDb.load();
    s.faderTargetDb = state.faderTargetDb;
    s.clipped = state.gainClipped;
    s.engaged = p.isOn (ParamId::engage);
    s.dynamicsLabel = uiText::dynamicsLabel (p.readouts().dynamicsClass.load());

    // The stages' decisions.
    s.eqBandCount = state.eqBandCount;
    s.compRatio = readouts.compRatio;
    s.compGainReductionDb = readouts.compGainReductionDb;
    s.compMix = readouts.compMixPct;
    s.compActive = readouts.compActive;
    s.satTape = readouts.satTape;
    s.satTube = readouts.satTube;
    s.satConsole = readouts.satConsole;
    s.consoleName = consoleNameFor (readouts.consoleMode);
    s.deEssActive = readouts.deEssActive;
    s.deEssFreqHz = readouts.deEssFreqHz;
    s.transientActive = readouts.transientActive;
    s.transientAmount = readouts.transientAmount;
    // The parameter is in percent and is clamped to the -1 to 1 range: 150 becomes 1.0.
    s.pan = juce::jlimit (-1.0f, 1.0f, p.rawParameter (ParamId::trimPan) / 100.0f);

    // The session as one view, so the heard and settled counts agree.
    const auto session = QuentaHub::instance().session();
    // heardTracks and settledCount come from this single copy, so one cannot move between the two
    // reads.
    s.heardTracks = session.heardCount();

    s.masterBus = p.isOn (ParamId::mode);
    // Without a hub instance, the hub offset and the clash flag keep their defaults of 0 and
    // false.
    if (p.hubInstance != nullptr)
    {
        s.hubLevelOffsetDb = p.hubInstance->levelOffsetDb.load();
        s.clash = p.hubInstance->clash.load();
    }
    s.duckUnderKick = strip.duckUnderKick.load();
    s.detectedTempo = state.detectedTempo;
    s.hostBpm = p.render().hostBpm.load();
    s.tempoMismatch = state.tempoMismatch;
    s.tempoSource = (int) p.rawParameter (ParamId::tempoSrc);
    s.keyText = fromStd (readouts.keyText);
    s.highBandEnergy = state.highBandEnergy;
    s.lowBandEnergy = state.lowBandEnergy;
    s.reverbOn = readouts.reverbOn;
    s.reverbSendDb = readouts.reverbSendDb;
    s.delayOn = readouts.delayOn;
    s.pitchOn = p.render().pitchLatencyIncluded.load();
    s.pitchStatus = uiText::pitchStatus (strip.isPitchActive(), p.render().stages.pitchCorrector.getShifterRateDivisor(),
                                         p.render().preparedSampleRate.load());

    // The listening engines, each read under its own lock.
    s.feedWhisper = p.engine().feedWhisper.load();
    // Each result is copied once into a local, so its fields come from one moment.
    const auto transcriber = p.engine().whisperEngine->result();
    s.whisperLoaded = transcriber.modelLoaded;
    s.wordsPerSecond = transcriber.wordsPerSecond;
    s.transcript = transcriber.transcript;
    s.feedClap = p.engine().feedClap.load();
    const auto classifier = p.engine().clapEngine->result();
    // Counts as a result only when the model is ready and has produced one. Score, label and genre
    // are copied either way.
    s.clapResult = classifier.modelReady && classifier.hasResult;
    s.clapScore = classifier.score;
    s.clapLabel = classifier.label;
    s.clapGenre = classifier.genre;

    // The pan sweep comes from the engine state; the other features come from the readouts.
    s.activeFeatures = uiText::activeFeatures ({ readouts.vocalRider, readouts.multiComp, state.panSweepSwitch,
                                                 readouts.harshDuck, readouts.midSide },
                                               s.masterBus);
    s.instrumentText = instrumentTextFor (p);
    s.rulebookStatus = p.engine().rulebookStatus;
    s.settingsNotice = p.engine().settingsNotice;
    s.settingsNoticeCount = p.engine().settingsNoticeCount;
    s.rulebookLoaded = p.engine().rulebookLoaded.load();

    // The song map.
    const auto& map = p.render().songMap;
    s.mapCoveredSeconds = map.mapCoveredSeconds.load();
    s.mapLoudDb = map.mapLoudDb.load();
    s.mapFloorDb = map.mapFloorDb.load();
    s.mapActivePercent = map.mapActivePercent.load();
    s.mapDynamicRangeDb = map.mapDynamicRangeDb.load();
    s.mapBright = state.perMix.mapBright;
    s.mapBrightPeak = state.perMix.mapBrightPeak;
    // Eight seconds of coverage gates the summary, the target level and the anti-correlation
    // warning.
    s.heardEnough = s.mapCoveredSeconds >= 8.0f;
    s.mapSettled = map.mapSettled.load();

    s.heardCount = s.heardTracks;
    s.settledCount = session.heardAndSettledCount();

    s.songMapSummary = uiText::songMapSummary (s);

    // The level the track is staged to, for the instrument the engine works
    // with, read by the gain step's own rule so the two never disagree.
    if (s.rulebookLoaded && s.heardEnough)
    {
        // An empty key is looked up as "unknown". Without a rulebook or enough audio, targetRmsDb
        // stays noTarget and the delta stays 0.
        const auto key = state.lastInstrumentKey.empty() ? std::string ("unknown") : state.lastInstrumentKey;
        s.targetRmsDb = (float) targetRmsFor (p.engine().rulebook->gain, key);
        // For example, a -20 dB map level plus 2 dB file gain and a -1 dB fader, against a -18 dB
        // target, gives -1, meaning 1 dB under.
        s.loudnessDeltaDb = s.mapLoudDb + s.fileGainDb + s.faderDb - s.targetRmsDb;
    }

    const float dc = std::abs (p.render().inputAnalysis.inputDcOffset.load());
    // A value of 0.01 gives -40 dB. Zero, non-finite values and anything below the floor read -120
    // dB.
    s.dcOffsetDb = dc > 0.0f && std::isfinite (dc) ? juce::jmax (-120.0f, 20.0f * std::log10 (dc)) : -120.0f;
    // Correlation under -0.4 is reported only once enough audio has been heard.
    s.antiCorrelated = s.heardEnough && strip.stereoCorrelation.load() < -0.4f;

    const auto& role = p.readouts().role;
    s.roleKey = fromStd (role.key);
    s.roleTitle = fromStd (role.title);
    s.roleSubtitle = fromStd (role.subtitle);
    s.roleSummary = fromStd (role.summary);
    s.roleDetails = fromStd (role.details);
    s.roleConfidence = role.confidence;
    s.userRoleSet = ! p.engine().userRole.empty();

    s.genreLabel = genreProfile (state.genreIndex).label;
    s.correctionDb = state.perMix.correctionDb;
    s.bleed = state.perMix.bleedDetected;
    s.gate = state.perMix.gateSwitchedOn;
    s.polarityFlipped = strip.polarityActive.load() != 0;

    // Comes last among the texts because it reads the pan, compression, reverb, features,
    // instrument and role fields set above.
    s.roleLine = uiText::roleLine (s);

    // Everything the stages hold now.
    s.eqBands = state.eqBands;
    // The settings are copied out whole, so the report shows everything each stage was given.
    s.compressor = p.render().stages.mainCompressor.settings.published();
    s.saturation = p.render().stages.saturation.settings.published();
    s.deEsser = p.render().stages.deEsser.settings.published();
    s.sends = p.render().stages.sends.settings.published();
    return s;
}
