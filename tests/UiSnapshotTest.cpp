// The status snapshot the window reads: its fields on a fresh instance, the
// composed texts at their thresholds, the session's counts, the target level
// by the gain step's own rule, and the same texts under a comma-decimal locale.
#include "RenderReport.h"
#include "chain/ParameterIds.h"
#include "processor/UiSnapshot.h"
#include "rules/EqRules.h"
#include "support/CommaLocale.h"
#include "support/HubFixtures.h"
#include "support/ProcessorHarness.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using quenta::test::ProcessorHarness;
using quenta::test::useClassicLocale;
using quenta::test::useCommaDecimalLocale;

namespace
{
// Separator the composed texts put between a line's head and its tail, as in the role line. It is
// built with fromUTF8 from escaped bytes, so the expected strings compare decoded characters.
const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");
// Separator between the names in a feature list, used by activeFeatures and carried into the role
// line's tail.
const juce::String dot = juce::String::fromUTF8 (" \xc2\xb7 ");

// Sets a parameter by its plain value. The value is mapped into the parameter's 0..1 range first,
// because setValueNotifyingHost takes a normalised value; for example, -35 on the pan parameter
// becomes a snapshot pan of -0.35.
void setPlain (QuentaAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace

TEST (UiSnapshot, AFreshInstanceShowsItIsListening)
{
    // The data folder is emptied first so that no rulebook can be found. That is why the status
    // reads as not found and rulebookLoaded is false.
    quenta::test::clearDataFolder();
    ProcessorHarness h;
    // Nothing has been processed, so each field checked here holds its resting value: 0 s heard,
    // no target, a -120 dB DC floor, an unknown instrument, and a compressor at ratio 1 with mix
    // 100.
    const auto s = makeUiSnapshot (h.processor);

    EXPECT_EQ (s.songMapSummary, "listening... 0s heard");
    EXPECT_EQ (s.targetRmsDb, UiSnapshot::noTarget);
    EXPECT_EQ (s.dcOffsetDb, -120.0f);
    EXPECT_EQ (s.instrumentText, "auto: unknown");
    EXPECT_EQ (s.roleLine, "auto: unknown" + dash + "balanced and clean");
    EXPECT_EQ (s.dynamicsLabel, "normal");
    EXPECT_EQ (s.genreLabel, "Generic");
    EXPECT_EQ (s.rulebookStatus, "(recipe not found)");
    EXPECT_FALSE (s.rulebookLoaded);
    EXPECT_TRUE (s.engaged);
    EXPECT_FALSE (s.masterBus);
    EXPECT_EQ (s.compRatio, 1.0f);
    EXPECT_EQ (s.compMix, 100.0f);
    EXPECT_TRUE (s.consoleName.isEmpty());
    EXPECT_EQ (s.heardTracks, 0);
    EXPECT_TRUE (s.eqBands.empty());
}

TEST (UiSnapshot, ItCopiesWhatTheEngineAndTheStagesHold)
{
    ProcessorHarness h;
    auto& p = h.processor;
    auto& state = p.engine().ruleEngine.state;
    // The inputs are written straight into the rule engine's state, the readouts and the render
    // stages. makeUiSnapshot copies or derives every checked field from them, so no audio is
    // processed.
    state.readouts.compActive = true;
    state.readouts.compRatio = 3.0f;
    state.readouts.consoleMode = 2;
    state.readouts.deEssActive = true;
    state.readouts.deEssFreqHz = 6500.0f;
    state.readouts.keyText = "A minor";
    state.eqBandCount = 2;
    state.eqBands = { EqBand { "hpf", 90.0 }, EqBand { "cut", 3000.0, -4.5, 1.5 } };
    state.detectedTempo = 96.0f;
    state.genreIndex = 9; // beyond the table: Generic
    state.perMix.correctionDb = 1.5f;
    state.perMix.bleedDetected = true;
    // Class 5 is past the highest named class and still reads as dynamic, like every class from 2
    // up.
    p.readouts().dynamicsClass = 5;
    // A DC offset of 0.01 reads as 20·log10 (0.01) = -40 dB, checked within 1e-4.
    p.render().inputAnalysis.inputDcOffset = 0.01f;
    p.render().channelStrip.fileGainDb = 2.0f;
    setPlain (p, ParamId::instrument, 19.0f);
    // -35 becomes a pan of -0.35, which falls in the role line's slight band. Together with the
    // active compressor at ratio 3, the tail reads slightly left, compressed.
    setPlain (p, ParamId::trimPan, -35.0f);

    const auto s = makeUiSnapshot (p);
    EXPECT_TRUE (s.compActive);
    EXPECT_EQ (s.consoleName, "SSL");
    EXPECT_EQ (s.deEssFreqHz, 6500.0f);
    EXPECT_EQ (s.keyText, "A minor");
    EXPECT_EQ (s.eqBandCount, 2);
    EXPECT_EQ (s.eqBands.size(), 2u);
    EXPECT_EQ (s.detectedTempo, 96.0f);
    EXPECT_EQ (s.genreLabel, "Generic");
    EXPECT_EQ (s.correctionDb, 1.5f);
    EXPECT_TRUE (s.bleed);
    EXPECT_EQ (s.dynamicsLabel, "dynamic");
    EXPECT_NEAR (s.dcOffsetDb, -40.0f, 1.0e-4f);
    EXPECT_EQ (s.fileGainDb, 2.0f);
    EXPECT_EQ (s.instrumentText, "piano");
    EXPECT_FLOAT_EQ (s.pan, -0.35f);
    EXPECT_EQ (s.roleLine, "piano" + dash + "slightly left, compressed");
}

TEST (UiSnapshot, ClashPhaseAndPolarityFlagsSayWhatTheSessionAndTheStripHold)
{
    struct Case
    {
        const char* what;
        bool hubClash;
        float coveredSeconds, correlation;
        int polarityActive;
        bool clash, antiCorrelated, polarityFlipped;
    };
    // Each row sets the hub's clash flag, the seconds heard, the strip's correlation and its
    // polarity state. In these rows a correlation of -0.6 is flagged after 10 s heard but not
    // after 7 s, and -0.3 is never flagged.
    const Case cases[] {
        { "nothing wrong", false, 10.0f, 0.5f, 0, false, false, false },
        { "the hub carves a clash", true, 10.0f, 0.5f, 0, true, false, false },
        { "anti-correlated, heard enough", false, 10.0f, -0.6f, 0, false, true, false },
        { "only weakly correlated", false, 10.0f, -0.3f, 0, false, false, false },
        { "anti-correlated, heard too little", false, 7.0f, -0.6f, 0, false, false, false },
        { "the strip flips the polarity", false, 10.0f, 0.5f, 1, false, false, true },
    };

    // One processor serves every row. Each row rewrites all four inputs, so nothing carries over
    // from the row before.
    ProcessorHarness h;
    auto& p = h.processor;
    for (const auto& c : cases)
    {
        p.hubInstance->clash.store (c.hubClash);
        p.render().songMap.mapCoveredSeconds = c.coveredSeconds;
        p.render().channelStrip.stereoCorrelation = c.correlation;
        p.render().channelStrip.polarityActive = c.polarityActive;

        const auto s = makeUiSnapshot (p);
        EXPECT_EQ (s.clash, c.clash) << c.what;
        EXPECT_EQ (s.antiCorrelated, c.antiCorrelated) << c.what;
        EXPECT_EQ (s.polarityFlipped, c.polarityFlipped) << c.what;
    }
}

TEST (UiSnapshotTexts, TheRoleLineDescribesHowTheTrackSits)
{
    struct Case
    {
        const char* what;
        const char* title;
        bool master;
        float pan;
        bool compActive;
        float ratio;
        const char* tail;
    };
    // Pan bands by these rows: under 0.25 either way reads as centre, 0.25 to 0.69 as slight, and
    // 0.7 or more as a percentage. A ratio of 2.5 reads lightly, 3 and 5 read compressed, and
    // above 5 reads tightly. An inactive compressor adds nothing, and the master bus replaces both
    // parts with its own tail.
    const Case cases[] {
        { "the master bus", "Lead", true, 0.5f, true, 3.0f, "bus glue, gentle compression across the whole mix" },
        { "half right, 3:1", "Lead", false, 0.5f, true, 3.0f, "slightly right, compressed" },
        { "far left", "Lead", false, -0.8f, false, 1.0f, "80% left" },
        { "70 % is far", "Lead", false, 0.7f, false, 1.0f, "70% right" },
        { "69 % is slight", "Lead", false, 0.69f, false, 1.0f, "slightly right" },
        { "25 % is slight", "Lead", false, 0.25f, false, 1.0f, "slightly right" },
        { "24 % is centre", "Lead", false, -0.24f, false, 1.0f, "balanced and clean" },
        { "a gentle ratio", "Lead", false, 0.0f, true, 2.5f, "lightly compressed" },
        { "a 5:1 ratio", "Lead", false, 0.0f, true, 5.0f, "compressed" },
        { "beyond 5:1", "Lead", false, 0.0f, true, 5.5f, "tightly compressed" },
        { "an inactive compressor says nothing", "Lead", false, 0.0f, false, 8.0f, "balanced and clean" },
    };
    for (const auto& c : cases)
    {
        // A default snapshot gets only the fields roleLine reads, so the text is tested apart from
        // makeUiSnapshot.
        UiSnapshot s;
        s.roleTitle = c.title;
        s.masterBus = c.master;
        s.pan = c.pan;
        s.compActive = c.compActive;
        s.compRatio = c.ratio;
        EXPECT_EQ (uiText::roleLine (s), juce::String (c.title) + dash + c.tail) << c.what;
    }

    // The instrument heads the line while there is no role, or only "Listening".
    UiSnapshot s;
    s.instrumentText = "auto: lead vocals";
    s.roleTitle = "Listening";
    // With several things on, their phrases follow one another with commas. activeFeatures is
    // taken only up to its first line break, so the text after the newline does not appear.
    s.duckUnderKick = s.clash = s.reverbOn = s.delayOn = true;
    s.reverbSendDb = -20.0f;
    s.activeFeatures = "vocal rider" + dot + "auto-pan\nmore";
    EXPECT_EQ (uiText::roleLine (s), "auto: lead vocals" + dash
                                         + "ducking under the kick, notched to make room, reverb tail behind it, delay for depth, vocal rider"
                                         + dot + "auto-pan");
    s.instrumentText = "guitar";
    s.roleTitle.clear();
    s.duckUnderKick = s.clash = s.delayOn = false;
    s.activeFeatures.clear();
    // With only the reverb on, at a -20 dB send, the tail names a room reverb.
    EXPECT_EQ (uiText::roleLine (s), "guitar" + dash + "room reverb");
    // At -24 dB the reverb is no longer named, and the line falls back to balanced and clean.
    s.reverbSendDb = -24.0f;
    EXPECT_EQ (uiText::roleLine (s), "guitar" + dash + "balanced and clean");
}

TEST (UiSnapshotTexts, TheSongMapSummaryNamesWhatWasHeard)
{
    struct Case
    {
        float covered, active, rangeDb, floorDb;
        const char* summary;
    };
    // Under 8 s the summary counts whole seconds, so 5.6 shows as 5. From 8 s on, the parts join
    // with commas. Activity of 70, 40 and 10 % reads as most of the song, comes and goes, and here
    // and there. A range of 18 dB reads very dynamic and 5 or 7 dB steady, while 10 dB names
    // nothing. A floor of -50 dB reads live, -70 dB or lower reads clean, and -60 dB names
    // nothing. At 0 % activity only very dynamic remains in these rows, and an empty list reads
    // mapped.
    const Case cases[] {
        { 5.6f, 40.0f, 10.0f, -60.0f, "listening... 5s heard" },
        { 8.0f, 40.0f, 10.0f, -60.0f, "comes and goes" },
        { 8.0f, 40.0f, 5.0f, -75.0f, "comes and goes, steady level, clean between notes" },
        { 9.0f, 70.0f, 18.0f, -50.0f, "plays most of the song, very dynamic, sounds live/bleedy" },
        { 9.0f, 10.0f, 7.0f, -70.0f, "only here and there, steady level, clean between notes" },
        { 9.0f, 0.0f, 18.0f, -50.0f, "very dynamic" },
        { 9.0f, 0.0f, 5.0f, -80.0f, "mapped" },
    };
    for (const auto& c : cases)
    {
        UiSnapshot s;
        s.mapCoveredSeconds = c.covered;
        // heardEnough is set by hand with the 8 s bound, since this snapshot is not made by
        // makeUiSnapshot.
        s.heardEnough = c.covered >= 8.0f;
        s.mapActivePercent = c.active;
        s.mapDynamicRangeDb = c.rangeDb;
        s.mapFloorDb = c.floorDb;
        EXPECT_EQ (uiText::songMapSummary (s), c.summary);
    }
}

TEST (UiSnapshotTexts, LabelsAndFeatureLists)
{
    // Any class at or below 0 is squashed, 1 is normal, and 2 or above is dynamic.
    const std::pair<int, const char*> labels[] { { -1, "squashed" }, { 0, "squashed" }, { 1, "normal" }, { 2, "dynamic" }, { 5, "dynamic" } };
    for (const auto& [dynamicsClass, label] : labels)
        EXPECT_EQ (uiText::dynamicsLabel (dynamicsClass), label) << dynamicsClass;

    // The five flags give, in order, the five names below. By these calls the second argument
    // picks the fifth flag's name: mono lows when true, pad M/S when false. No flag set gives an
    // empty list.
    const uiText::ActiveFeatures all { true, true, true, true, true };
    EXPECT_EQ (uiText::activeFeatures (all, true),
               "vocal rider" + dot + "multi-comp" + dot + "auto-pan" + dot + "harsh-duck" + dot + "mono lows");
    EXPECT_EQ (uiText::activeFeatures ({ false, false, false, false, true }, false), "pad M/S");
    EXPECT_EQ (uiText::activeFeatures ({}, false), "");
}

// Pitch at a rate the shifter's library refuses is corrected at a fraction of
// it, or not at all when no shifter could be made; the status says which.
TEST (UiSnapshotTexts, ThePitchStatusSaysWhyTheVoiceIsNotCorrectedAtTheTracksRate)
{
    // With the first argument false, or a factor of 1, the status is empty. A factor above 1 names
    // the track's rate divided by it: 352.8 kHz / 2 = 176.4 kHz, and 768 kHz / 4 = 192 kHz. A
    // factor of 0 says no shifter was made.
    EXPECT_EQ (uiText::pitchStatus (true, 1, 192000.0), "");
    EXPECT_EQ (uiText::pitchStatus (false, 2, 352800.0), "");
    EXPECT_EQ (uiText::pitchStatus (true, 2, 352800.0),
               "pitch corrected at 176.4 kHz, half the track's 352.8 kHz (the shifter takes at most 192 kHz)");
    EXPECT_EQ (uiText::pitchStatus (true, 4, 768000.0),
               "pitch corrected at 192 kHz, 1/4 of the track's 768 kHz (the shifter takes at most 192 kHz)");
    EXPECT_EQ (uiText::pitchStatus (true, 0, 48000.0), "pitch not corrected: no shifter could be made at 48 kHz");
}

TEST (UiSnapshot, TheSessionIsCountedAndTheTargetIsTheOneTheGainStepUses)
{
    // The data folder is cleared before and after, so the rulebook written here is the only one
    // found and nothing is left for other tests.
    quenta::test::clearDataFolder();
    auto folder = quenta::test::sandboxDataFolder().getChildFile ("rulebooks");
    ASSERT_TRUE (folder.createDirectory());
    // The gain step takes the first entry under "gain"; a stray top-level
    // section with other targets changes nothing.
    ASSERT_TRUE (folder.getChildFile ("targets.json").replaceWithText (R"({ "gain": { "target_rms_dbfs": -18,
        "instrument_targets": { "keys": { "sources": [ "piano" ], "target": -14 }, "later": { "sources": [ "piano" ], "target": -20 } } },
        "instrument_targets": { "top": { "sources": [ "piano" ], "target": -10 } } })"));

    // Two instances publish to the hub, so two tracks are heard. Only a is marked settled, which
    // gives a settled count of 1.
    ProcessorHarness a, b;
    auto& p = a.processor;
    p.loadRulebook ("targets");
    auto& hub = QuentaHub::instance();
    hub.publish (*a.processor.hubInstance, quenta::test::publication ("unknown", -20.0, p.engine().rulebook));
    hub.publish (*b.processor.hubInstance, quenta::test::publication ("unknown", -30.0, p.engine().rulebook));
    a.processor.hubInstance->settled = true;

    // The key piano matches the keys entry first, so its -14 dB target is used rather than -20 or
    // the stray -10.
    p.engine().ruleEngine.state.lastInstrumentKey = "piano";
    p.render().songMap.mapCoveredSeconds = 9.0f;
    p.render().songMap.mapLoudDb = -20.0f;
    p.render().channelStrip.fileGainDb = 3.0f;
    p.render().channelStrip.faderDb = -1.0f;

    // The loudness delta is loud level plus file gain plus fader minus target: -20 + 3 - 1 + 14 =
    // -4 dB.
    const auto s = makeUiSnapshot (p);
    EXPECT_EQ (s.heardTracks, 2);
    EXPECT_EQ (s.heardCount, 2);
    EXPECT_EQ (s.settledCount, 1);
    EXPECT_TRUE (s.rulebookLoaded);
    EXPECT_EQ (s.targetRmsDb, -14.0f);
    EXPECT_FLOAT_EQ (s.loudnessDeltaDb, -20.0f + 3.0f - 1.0f + 14.0f);

    // Not heard enough yet: no target.
    p.render().songMap.mapCoveredSeconds = 7.9f;
    // At 7.9 s, under the 8 s the map needs, the target falls back to noTarget.
    EXPECT_EQ (makeUiSnapshot (p).targetRmsDb, UiSnapshot::noTarget);
    quenta::test::clearDataFolder();
}

namespace
{
// Every text the window or the report takes from a snapshot, in one string.
std::string everyText (const UiSnapshot& s)
{
    // The EQ hints and the track report's JSON are included too, so a locale decimal sign in any
    // formatted number would change the string.
    const auto hints = eqParameterHints (s.eqBands);
    std::string text = (s.songMapSummary + "|" + s.roleLine + "|" + s.instrumentText + "|" + s.activeFeatures + "|" + s.dynamicsLabel
                        + "|" + s.genreLabel + "|" + s.consoleName)
                           .toStdString();
    for (const auto& hint : hints)
        text += "|" + hint.value;
    return text + "|" + trackReport ("Lead Vox", s).dump();
}
} // namespace

TEST (UiSnapshot, ACommaDecimalLocaleChangesNoText)
{
    ProcessorHarness h;
    auto& p = h.processor;
    auto& state = p.engine().ruleEngine.state;
    // Each value carries a fraction (62.5 Hz, 1.25 dB, 3.5:1, 2.75 dB, -3.25 dB, 5.6 s), so every
    // text holds a decimal sign that a comma locale could alter.
    state.eqBands = { EqBand { "hpf", 62.5 }, EqBand { "cut", 3000.0, -4.5, 1.5 }, EqBand { "air", 11000.0, 1.25, 0.0 } };
    state.readouts.compActive = true;
    state.readouts.compRatio = 3.5f;
    state.readouts.compGainReductionDb = 2.75f;
    p.render().songMap.mapCoveredSeconds = 5.6f;
    p.render().channelStrip.fileGainDb = -3.25f;
    setPlain (p, ParamId::trimPan, 70.0f);

    // The classic text is first shown to hold the pan and gain texts, so the later equality cannot
    // come from two empty strings.
    const auto classic = everyText (makeUiSnapshot (p));
    EXPECT_NE (classic.find ("70% right"), std::string::npos);
    EXPECT_NE (classic.find ("-3.25"), std::string::npos);

    const auto folder = juce::File::createTempFile ("locale");
    ASSERT_TRUE (folder.createDirectory());
    // The comma text is taken before the classic locale is restored and the folder removed.
    // GTEST_SKIP returns from the test, so that clean-up has to run before it.
    const bool made = useCommaDecimalLocale (folder);
    const auto comma = made ? everyText (makeUiSnapshot (p)) : std::string();
    useClassicLocale();
    folder.deleteRecursively();
    if (! made)
        GTEST_SKIP() << "no comma-decimal locale can be made on this machine";

    EXPECT_EQ (comma, classic);
}
