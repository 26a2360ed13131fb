// Following the session around a track: the tempo in its onsets, the
// broadcast of one instance's macros and style, the auto correction of added
// top end and the ride with the song's energy. Steps as tables over a tick's
// inputs, plus two processors sharing the session hub for the broadcast.
#include "chain/ParameterIds.h"
#include "chain/InputAnalysis.h"
#include "rules/RuleEngine.h"
#include "rules/TickSteps.h"
#include "support/ProcessorHarness.h"
#include "support/TempoSignals.h"
#include "support/TestEnvironment.h"
#include "support/TickFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace quenta::test;

namespace
{
// One block of 512 samples at 48 kHz, about 10.67 ms; the onset histories here hold one value per
// block.
constexpr double blockSeconds = 512.0 / 48000.0;

// An onset history of sharp rises `bpm` apart, in the order they were stored.
std::vector<float> onsetTrain (double bpm, float height = 1.0f)
{
    std::vector<float> flux (512, 0.0f);
    // The pulse spacing in blocks: at 120 BPM, 60 / (120 × 0.01067) = 46.875, so onsets land at
    // the rounded positions 3, 50, 97 and so on.
    const double period = 60.0 / (bpm * blockSeconds);
    for (double at = 3.0; at < 512.0; at += period)
        flux[(size_t) std::lround (at) % 512] = height;
    return flux;
}

// A level far enough under every rise that all of them count as onsets.
std::vector<float> quietLevels()
{
    // With every level at 0.1, a rise of 1.0 is ten times the level, so each pulse counts as an
    // onset.
    return std::vector<float> (512, 0.1f);
}

// `count` more onsets at scattered blocks, where no tempo lies.
std::vector<float> withScatteredOnsets (std::vector<float> flux, int count)
{
    std::uint32_t state = 12345;
    for (int k = 0; k < count; ++k)
    {
        // A linear congruential step from a fixed seed, so the stray blocks are the same on every
        // run; a stray may land on a block that already holds a pulse.
        state = (state * 1103515245u + 12345u) & 0x7fffffffu;
        flux[state % 512] = 1.0f;
    }
    return flux;
}

// The history as the detection reads it: after whole rounds of the ring,
// oldest first.
TempoReading readTempo (const std::vector<float>& flux, float hostBpm = 0.0f)
{
    // An onset count of 1024 means the 512-entry ring has been filled twice, so the history is
    // full; a host tempo of 0 is what the cases below treat as no host tempo.
    return tempoFromOnsets (flux, quietLevels(), 1024, blockSeconds, hostBpm);
}
} // namespace

TEST (SessionTempo, AnOnsetTrainGivesItsTempoWithinTheSeventyToOneEightyWindow)
{
    struct Case
    {
        const char* what;
        std::vector<float> flux;
        double expectedBpm; // 0: none
    };
    // 240 BPM repeats every 23.4 blocks, shorter than the shortest lag, so it reads at its half,
    // 120 BPM at 46.9 blocks; 60 BPM repeats every 93.75 blocks, more than the 80.4 blocks a 70
    // BPM beat spans.
    const Case cases[] {
        { "120 BPM", onsetTrain (120.0), 120.0 },
        { "95 BPM", onsetTrain (95.0), 95.0 },
        { "240 BPM is heard at half", onsetTrain (240.0), 120.0 },
        { "60 BPM pulses never repeat within the longest lag", onsetTrain (60.0), 0.0 },
        // Stray onsets blur the pulse: it still reads while its correlation
        // is more than 0.15 of the history's energy, and not below that.
        { "120 BPM among 16 stray onsets", withScatteredOnsets (onsetTrain (120.0), 16), 120.0 },
        { "120 BPM among 40 stray onsets", withScatteredOnsets (onsetTrain (120.0), 40), 0.0 },
    };

    for (const auto& c : cases)
    {
        const auto reading = readTempo (c.flux);
        // One block of lag is about 2 % of the tempo here.
        EXPECT_NEAR (reading.bpm, c.expectedBpm, c.expectedBpm * 0.015) << c.what;
        EXPECT_FALSE (reading.mismatch) << c.what << ": no host tempo, no mismatch";
        if (c.expectedBpm > 0.0)
        {
            // Clarity is checked only where a tempo is expected.
            EXPECT_GT (reading.clarity, 0.15f) << c.what;
        }
    }

    // The blurred pulse that still reads is well short of a clean one.
    const auto blurred = readTempo (withScatteredOnsets (onsetTrain (120.0), 16));
    EXPECT_LT (blurred.clarity, 0.5f);
    EXPECT_LT (readTempo (withScatteredOnsets (onsetTrain (120.0), 40)).clarity, 0.15f);
}

TEST (SessionTempo, ThePeriodIsAPeakInsideTheRangeAndATieKeepsTheFasterTempo)
{
    // A swell that fills the history: its correlation falls all across the
    // range, highest at the shortest lag, where the next period lies outside.
    std::vector<float> swell (512);
    // Each value lies between 0.5 and 1.5, and the cosine makes one full cycle over the 512
    // blocks, so the swell changes slowly everywhere.
    for (size_t i = 0; i < swell.size(); ++i)
        swell[i] = 0.5f + 0.5f * (1.0f + (float) std::cos (juce::MathConstants<double>::pi * (double) i / 256.0));
    // With the correlation highest at the edge of the range and no peak inside it, no period is
    // chosen.
    EXPECT_EQ (readTempo (swell).bpm, 0.0f);

    // Under a 96 BPM pulse, the edge of the range (181.5 BPM) still has the
    // highest correlation; the pulse's peak is the period.
    auto pulsed = swell;
    const auto pulse = onsetTrain (96.0);
    for (size_t i = 0; i < pulsed.size(); ++i)
        pulsed[i] += pulse[i];
    EXPECT_NEAR (readTempo (pulsed).bpm, 96.0, 96.0 * 0.015);

    // Two pairs of onsets 47 and 56 blocks apart whose correlations come out
    // exactly equal (whole numbers throughout): the shorter lag, 47 blocks,
    // wins (read between whole blocks, a hair off it at most).
    std::vector<float> pairs (512, 0.0f);
    pairs[100] = 125.0f;
    pairs[147] = 131.0f;
    pairs[300] = 128.0f;
    pairs[356] = 128.0f;
    // 60 / (0.01067 × 47) is about 119.7 BPM; 0.2 BPM leaves room for a reading slightly off the
    // whole block.
    EXPECT_NEAR (readTempo (pairs).bpm, 60.0 / (blockSeconds * 47.0), 0.2);
}

TEST (SessionTempo, NothingIsReportedWithoutAFullClearHistory)
{
    struct Case
    {
        const char* what;
        std::vector<float> flux, levels;
        std::uint64_t count;
        double blockSeconds;
    };
    const auto level = quietLevels();
    // "constant rises" holds 0.3 in every block, so no block stands out; 0.5 s blocks put a 180
    // BPM beat 0.67 blocks apart, under one block of lag.
    const Case cases[] {
        { "flat history", std::vector<float> (512, 0.0f), level, 5000, blockSeconds },
        { "constant rises", std::vector<float> (512, 0.3f), level, 5000, blockSeconds },
        { "not yet 512 blocks", onsetTrain (120.0), level, 511, blockSeconds },
        { "no block length", onsetTrain (120.0), level, 5000, 0.0 },
        { "no history", {}, level, 5000, blockSeconds },
        { "no levels", onsetTrain (120.0), {}, 5000, blockSeconds },
        { "blocks too long for a 180 BPM lag", onsetTrain (120.0), level, 5000, 0.5 },
        // A held tone's level ripples from block to block; its rises, a
        // fraction of its level, are no onsets however regular they are.
        { "a ripple of 0.3 of the level", onsetTrain (120.0, 0.3f), std::vector<float> (512, 1.0f), 5000, blockSeconds },
        { "rises just under the floor", onsetTrain (120.0, (float) onsetFloor - 0.01f), std::vector<float> (512, 1.0f), 5000,
          blockSeconds },
    };

    for (const auto& c : cases)
    {
        // A host tempo of 120 is passed so that any reading would be compared with it; with no
        // reading, no mismatch may be reported.
        const auto reading = tempoFromOnsets (c.flux, c.levels, c.count, c.blockSeconds, 120.0f);
        EXPECT_EQ (reading.bpm, 0.0f) << c.what;
        EXPECT_FALSE (reading.mismatch) << c.what;
    }

    // Held notes whose level ripples by 0.9 of itself, then a silent tail
    // that fills most of the history: the ripple is still measured against
    // the level of the second before it, not against the near-silent whole
    // (whose mean is under half the ripple).
    auto ripple = onsetTrain (120.0, 0.9f);
    // Levels of 1.0 for the first 150 blocks and silence after; their mean over the whole history
    // is 150 / 512, about 0.29, under half of the 0.9 ripple.
    std::vector<float> notesThenSilence (512, 0.0f);
    std::fill (notesThenSilence.begin(), notesThenSilence.begin() + 150, 1.0f);
    // The ripple is zeroed after block 150, so its rises fall only while the notes sound.
    std::fill (ripple.begin() + 150, ripple.end(), 0.0f);
    EXPECT_EQ (tempoFromOnsets (ripple, notesThenSilence, 1024, blockSeconds, 0.0f).bpm, 0.0f);

    // At the floor the same rises are onsets.
    EXPECT_NEAR (tempoFromOnsets (onsetTrain (120.0, (float) onsetFloor), std::vector<float> (512, 1.0f), 5000, blockSeconds, 0.0f).bpm,
                 120.0, 120.0 * 0.015);
}

TEST (SessionTempo, HalfOrDoubleTheHostTempoAgreesFivePercentOffDoesNot)
{
    // The pulse reads as 119.7 BPM (a lag of 47 blocks).
    struct Case
    {
        float hostBpm;
        bool mismatch;
    };
    // The detected 119.7 BPM against host tempos: 60 and 240, half and double of 120, agree; 123
    // and 117 lie close enough; 126, 114, 132 and 108 are expected as a mismatch; hosts of 1 and 0
    // BPM expect none.
    const Case cases[] { { 120.0f, false }, { 60.0f, false }, { 240.0f, false }, { 123.0f, false }, { 117.0f, false },
                         { 126.0f, true },  { 114.0f, true }, { 132.0f, true },  { 108.0f, true },  { 1.0f, false },
                         { 0.0f, false } };

    for (const auto& c : cases)
        EXPECT_EQ (readTempo (onsetTrain (120.0), c.hostBpm).mismatch, c.mismatch) << c.hostBpm;
}

TEST (SessionTempo, TheTickKeepsTheReadingForTheWindow)
{
    auto in = tickInputs();
    in.onsetFlux = onsetTrain (95.0);
    in.onsetLevels = quietLevels();
    // 2000 onsets written is more than the 512 the history holds, so it counts as full.
    in.onsetCount = 2000;
    in.onsetFrameSeconds = blockSeconds;
    in.hostBpm = 120.0f;
    MixState state;
    TickTargets out (in);
    // detectTempo keeps the reading in the state: 95 BPM against a host at 120 is far enough off
    // to be a mismatch.
    detectTempo (in, state, out);
    EXPECT_NEAR (state.detectedTempo, 95.0f, 1.5f);
    EXPECT_GT (state.tempoClarity, 0.5f);
    EXPECT_TRUE (state.tempoMismatch);

    in.onsetFlux.assign (512, 0.0f);
    // A flat history on a later tick clears tempo, clarity and mismatch instead of keeping the
    // earlier reading.
    detectTempo (in, state, out);
    EXPECT_EQ (state.detectedTempo, 0.0f);
    EXPECT_EQ (state.tempoClarity, 0.0f);
    EXPECT_FALSE (state.tempoMismatch);
}

//==============================================================================
namespace
{
constexpr double rate = 48000.0;

// What the tick reads of a track that played `signal`, in blocks of 512.
TempoReading tempoHeardIn (const std::function<float (int)>& signal, int samples)
{
    InputAnalysis analysis;
    analysis.prepare (rate, 512);
    juce::AudioBuffer<float> block (2, 512);
    // Only whole blocks are fed; 12 s at 48 kHz is 576,000 samples, exactly 1125 blocks, more than
    // two rounds of the history.
    for (int start = 0; start + 512 <= samples; start += 512)
    {
        for (int i = 0; i < 512; ++i)
            block.setSample (0, i, signal (start + i));
        // The right channel copies the left, so both channels carry the same signal.
        block.copyFrom (1, 0, block, 0, 0, 512);
        analysis.analyse (block, 512);
    }
    std::vector<float> rises (InputAnalysis::onsetHistory), levels (InputAnalysis::onsetHistory);
    analysis.copyOnsetHistory (rises.data(), levels.data());
    // The analysis supplies the onset count and block length itself, and a host tempo of 0 keeps
    // any mismatch out of the reading.
    return tempoFromOnsets (rises, levels, analysis.onsetsWritten(), analysis.onsetFrameSeconds(), 0.0f);
}
} // namespace

TEST (SessionTempo, AMixOfDrumsAndHeldNotesReadsTheDrumsAndHeldNotesAloneReadNothing)
{
    constexpr int samples = 12 * (int) rate;
    for (const auto bpm : { 96.0, 100.0 })
    {
        const auto kit = drumKit (bpm, samples);
        // The kit at 0.7 mixed with the held notes; the tempo must come from the drums' rises.
        const auto mix = tempoHeardIn ([&] (int i) { return 0.7f * kit[(size_t) i] + heldNotes (i / rate); }, samples);
        // Within a block of lag.
        EXPECT_NEAR (mix.bpm, bpm, bpm * 0.02) << bpm << " BPM";
    }

    struct Case
    {
        const char* what;
        std::function<float (double)> tone;
    };
    // Returns a function of time for a sine of amplitude 0.5 at hz, so each case below is a steady
    // tone.
    const auto sine = [] (double hz) {
        return [hz] (double t) { return (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * hz * t)); };
    };
    const Case cases[] { { "the held notes", heldNotes }, { "a 41 Hz bass", sine (41.2) }, { "a 65 Hz bass", sine (65.4) },
                         { "a 110 Hz bass", sine (110.0) }, { "a 220 Hz pad note", sine (220.0) } };
    for (const auto& c : cases)
        EXPECT_EQ (tempoHeardIn ([&] (int i) { return c.tone (i / rate); }, samples).bpm, 0.0f) << c.what;
}

//==============================================================================
namespace
{
// The session as a follower sees it: instance 1 drives with `style` and these macros.
TickInputs::Broadcast drivenBy (int driverId, const char* style)
{
    TickInputs::Broadcast session;
    // This instance is 2, so a driverId of 2 marks the broadcast as its own, and 1 marks another
    // instance driving.
    session.ownId = 2;
    session.active = true;
    session.driverId = driverId;
    session.style = style;
    // Six values, one per macro, in the same order as the follower's results they are compared
    // with.
    session.macros = { 150.0f, 80.0f, 120.0f, 90.0f, 110.0f, 2.0f };
    return session;
}

MacroValues macrosAsFollowed (const TickTargets& out, const MixState& state)
{
    MacroValues values {};
    // Asks followedMacro for every macro so all six can be compared with a case's expectation at
    // once.
    for (int i = 0; i < numMacros; ++i)
        values[(size_t) i] = followedMacro ((Macro) i, out, state);
    return values;
}

// The follower's own knobs: width 60, depth 70 and vocal -1 are set in each case's inputs, and the
// other three are expected to read 100 from tickInputs as it stands.
const MacroValues ownKnobs { 60.0f, 100.0f, 70.0f, 100.0f, 100.0f, -1.0f };
} // namespace

TEST (SessionBroadcast, ADriverPublishesAFollowerTakesEveryMacroItHasNotTaken)
{
    struct Case
    {
        const char* what;
        bool broadcast, followGlobal;
        TickInputs::Broadcast session;
        std::vector<UserOverride> overridden;
        bool following, ends;
        MacroValues macros;
        std::optional<std::string> styleToLoad;
    };
    const auto driven = drivenBy (1, "warm");
    // "the driver switched off" is this instance's own broadcast (driver 2) with its broadcast
    // knob off, so it asks to end it; "the driver follows nobody" has the knob on and keeps its
    // own knobs and style.
    const Case cases[] {
        { "follows style and all six", false, true, driven, {}, true, false, driven.macros, "warm" },
        { "a dragged depth stays its own", false, true, driven, { depthOverride }, true, false,
          { 150.0f, 80.0f, 70.0f, 90.0f, 110.0f, 2.0f }, "warm" },
        { "the lock keeps every knob its own", false, true, driven,
          { widthOverride, brightOverride, depthOverride, punchOverride, warmthOverride, vocalOverride }, true, false, ownKnobs, "warm" },
        { "the same style is not loaded again", false, true, drivenBy (1, "blank"), {}, true, false, driven.macros, std::nullopt },
        { "a broadcast without a style", false, true, drivenBy (1, ""), {}, true, false, driven.macros, std::nullopt },
        { "not following", false, false, driven, {}, false, false, ownKnobs, std::nullopt },
        { "no broadcast", false, true, TickInputs::Broadcast { 2, false, 1, "warm", driven.macros }, {}, false, false, ownKnobs, std::nullopt },
        { "the driver switched off", false, true, drivenBy (2, "warm"), {}, false, true, ownKnobs, std::nullopt },
        { "the driver follows nobody", true, true, drivenBy (2, "warm"), {}, false, false, ownKnobs, std::nullopt },
    };

    for (const auto& c : cases)
    {
        // Width, depth and vocal take ownKnobs' values so a macro the follower keeps can be told
        // apart from the driver's 150, 120 and 2.
        auto in = tickInputs ({ { ParamId::broadcast, c.broadcast ? 1.0f : 0.0f }, { ParamId::followGlobal, c.followGlobal ? 1.0f : 0.0f },
                                { ParamId::macWidth, ownKnobs[0] }, { ParamId::macDepth, ownKnobs[2] }, { ParamId::macVocal, ownKnobs[5] } });
        // With "blank" in force, a broadcast of "blank" asks to load nothing.
        in.currentStyle = "blank";
        in.broadcast = c.session;
        for (auto flag : c.overridden)
            in.overrides[(size_t) flag] = true;
        MixState state;
        TickTargets out (in);

        const auto styleToLoad = followBroadcast (in, state, out);

        SCOPED_TRACE (c.what);
        EXPECT_EQ (state.followingBroadcast, c.following);
        EXPECT_EQ (out.endBroadcast, c.ends);
        EXPECT_EQ (macrosAsFollowed (out, state), c.macros);
        EXPECT_EQ (styleToLoad, c.styleToLoad);
        // The depth scale is the depth in force divided by 100: the driver's 120 gives 1.2, the
        // follower's own 70 gives 0.7.
        EXPECT_FLOAT_EQ (state.depthScale, c.macros[(size_t) Macro::depth] / 100.0f);
        // Only an instance whose broadcast knob is on publishes, and it publishes its own knobs
        // and the style in force, not what it follows.
        EXPECT_EQ (out.broadcast.has_value(), c.broadcast);
        if (c.broadcast)
        {
            EXPECT_EQ (out.broadcast->macros, ownKnobs);
            EXPECT_EQ (out.broadcast->style, "blank");
        }
    }
}

TEST (SessionBroadcast, AFollowedStyleRulesTheRestOfTheTickAndStartsTheMixOver)
{
    for (bool loads : { true, false })
    {
        RuleEngine engine;
        RecordingHost host;
        // Without this entry the host has no "warm" style, so the load is asked for but fails.
        if (loads)
            host.styles["warm"] = { rulebookFrom (R"({ "gain": { "target_rms_dbfs": -20 } })"), "Warm" };
        // mixLock is on before the tick so the test can see whether a loaded style turns it off.
        auto in = tickInputs ({ { ParamId::mixLock, 1.0f } });
        in.trackName = "Piano";
        in.currentStyle = "blank";
        in.rulebookStatus = "Blank";
        in.broadcast = drivenBy (1, "warm");

        engine.tick (in, host);

        SCOPED_TRACE (loads ? "the style loads" : "the style's file is missing");
        EXPECT_EQ (host.loadedStyles, std::vector<std::string> { "warm" });
        const auto& out = host.applied.at (0);
        // A loaded style resets the analysis and clears mixLock; a missing one leaves both, and
        // the publication keeps "Blank" with an empty rulebook name.
        EXPECT_EQ (out.requestAnalysisReset, loads);
        EXPECT_EQ (out.parameters.on (ParamId::mixLock), ! loads);
        EXPECT_EQ (host.publications.at (0).styleName, loads ? "Warm" : "Blank");
        EXPECT_EQ (host.publications.at (0).rulebook->name, loads ? "test" : "");
    }
}

TEST (SessionBroadcast, TheDriverSwitchingOffReleasesItsFollowersOnTheirNextTick)
{
    // No session file, so only the hub's broadcast steers the two processors.
    clearDataFolder();
    ProcessorHarness driver, follower;
    for (auto* h : { &driver, &follower })
    {
        juce::AudioProcessor::TrackProperties properties;
        properties.name = h == &driver ? "Piano" : "Guitar";
        h->processor.updateTrackProperties (properties);
    }
    driver.setParameter (ParamId::broadcast, 1.0f);
    driver.setParameter (ParamId::macWidth, 40.0f);
    driver.setParameter (ParamId::macBright, 130.0f);
    follower.setParameter (ParamId::macWidth, 100.0f);

    // The driver ticks first so the hub holds its broadcast by the time the follower reads it.
    driver.processor.timerCallback();
    follower.processor.timerCallback();
    auto& state = follower.processor.engine().ruleEngine.state;
    ASSERT_TRUE (state.followingBroadcast);
    EXPECT_EQ (state.sessionMacros[(size_t) Macro::width], 40.0f);
    EXPECT_EQ (state.sessionMacros[(size_t) Macro::bright], 130.0f);
    EXPECT_EQ (state.widthPercent, 40.0f) << "the energy ride takes the driver's width";

    // Turning the knob off does not touch the hub yet; the broadcast stays active until the
    // driver's own tick ends it.
    driver.setParameter (ParamId::broadcast, 0.0f);
    follower.processor.timerCallback();
    EXPECT_TRUE (state.followingBroadcast) << "until the driver's own tick, the broadcast stands";
    driver.processor.timerCallback();
    EXPECT_FALSE (QuentaHub::instance().broadcast().active);
    follower.processor.timerCallback();
    EXPECT_FALSE (state.followingBroadcast);
    // Once released, the follower's width returns to its own 100.
    EXPECT_EQ (state.widthPercent, 100.0f);
}

//==============================================================================
TEST (SessionAutoCorrect, TheTopEndScaleBacksOffRecoversOrHoldsByHowMuchBrightnessWasAdded)
{
    // The rulebook allows 3 dB: above 5 dB added the scale backs off, below
    // 0.5 dB it recovers, in between it holds.
    struct Case
    {
        const char* what;
        float inputBrightDb, outputBrightDb;
        std::map<std::string, float> knobs;
        bool settled;
        float scaleBefore, scaleAfter;
    };
    // Added top end is output minus input brightness: -14 against -20 is 6 dB, above 5, and backs
    // the scale off by 0.02; -19.8 is 0.2 dB and recovers it by 0.012; -17 (3 dB) and -15 (exactly
    // 5 dB) hold. The scale stays between 0.5 and 1.
    const Case cases[] {
        { "too much added", -20.0f, -14.0f, {}, false, 0.8f, 0.78f },
        { "backs off no further than half", -20.0f, -14.0f, {}, false, 0.51f, 0.5f },
        { "little added", -20.0f, -19.8f, {}, false, 0.8f, 0.812f },
        { "recovers no further than 1", -20.0f, -19.8f, {}, false, 0.995f, 1.0f },
        { "within the allowance", -20.0f, -17.0f, {}, false, 0.8f, 0.8f },
        { "the edge of too much holds", -20.0f, -15.0f, {}, false, 0.8f, 0.8f },
        { "settled: holds", -20.0f, -14.0f, {}, true, 0.8f, 0.8f },
        { "the user's brightness: recovers", -20.0f, -14.0f, { { ParamId::macBright, 130.0f } }, false, 0.8f, 0.82f },
        { "the user's warmth: recovers", -20.0f, -14.0f, { { ParamId::macWarmth, 80.0f } }, false, 0.8f, 0.82f },
        { "auto-fix off: recovers", -20.0f, -14.0f, { { ParamId::autoCorrect, 0.0f } }, false, 0.8f, 0.82f },
        { "disengaged: holds", -20.0f, -14.0f, { { ParamId::engage, 0.0f } }, false, 0.8f, 0.8f },
        { "nothing heard at the output: holds", -20.0f, -95.0f, {}, false, 0.8f, 0.8f },
        { "the user's brightness once settled: holds", -20.0f, -14.0f, { { ParamId::macBright, 130.0f } }, true, 0.8f, 0.8f },
    };

    for (const auto& c : cases)
    {
        auto in = tickInputs (c.knobs);
        in.inputBrightnessDb = c.inputBrightDb;
        in.outputBrightnessDb = c.outputBrightDb;
        in.map.settled = c.settled;
        MixState state;
        state.perMix.topScale = c.scaleBefore;
        TickTargets out (in);
        // The rulebook's 3 dB allowance is what sets the thresholds the cases use.
        autoCorrect (in, *rulebookFrom (R"({ "auto_correct": { "max_added_top_db": 3 } })"), state, out);
        EXPECT_NEAR (state.perMix.topScale, c.scaleAfter, 1.0e-6f) << c.what;
    }
}

TEST (SessionAutoCorrect, AFollowedBrightnessCountsAsTheUsers)
{
    auto in = tickInputs();
    in.inputBrightnessDb = -20.0f;
    in.outputBrightnessDb = -14.0f;
    MixState state;
    state.perMix.topScale = 0.8f;
    state.followingBroadcast = true;
    // A followed brightness of 140 makes the scale recover by 0.02, as the user's own brightness
    // does, even with an empty rulebook.
    state.sessionMacros = { 100.0f, 140.0f, 100.0f, 100.0f, 100.0f, 0.0f };
    TickTargets out (in);
    autoCorrect (in, *emptyRulebook(), state, out);
    EXPECT_NEAR (state.perMix.topScale, 0.82f, 1.0e-6f);
}

//==============================================================================
TEST (SessionEnergyRide, EnergyWidensAndRidesOnlyWhenAutomationIsAskedFor)
{
    // The session sits 3 dB above its slow average (primed at -20 dB): with a
    // 6 dB range that is an energy of 0.97 x 3 / 6.
    const char* ride = R"({ "automation": { "energy_range_db": 6, "width_amount": 0.5, "volume_ride_db": 2 } })";
    // The slow average first moves 3 % of the way to the session level, from -20 to -19.91 at -17,
    // leaving 2.91 dB (0.97 × 3) above it; over the 6 dB range that is 0.485.
    constexpr float energy = 0.97f * 3.0f / 6.0f;
    struct Case
    {
        const char* what;
        std::map<std::string, float> knobs;
        const char* rulebook;
        float sessionLevelDb;
        float songEnergy, widthPercent, rideDb;
    };
    // Width is 120 × (1 + 0.485 × 0.5), about 149.1, and the ride 0.485 × 2 = 0.97 dB. With
    // neither switch on, energy is 0 and the ride keeps its primed 0.5; silence or a level below
    // the slow average gives energy 0 and ride 0. A 0.2 dB range counts as 1 dB, so 2.91 dB clamps
    // energy to 1: width 180, ride 2.
    const Case cases[] {
        { "advAuto: wider and ridden", { { ParamId::advAuto, 1.0f } }, ride, -17.0f, energy, 120.0f * (1.0f + energy * 0.5f), energy * 2.0f },
        { "advFx: energy and ride, width as set", { { ParamId::advFx, 1.0f } }, ride, -17.0f, energy, 120.0f, energy * 2.0f },
        { "both off", {}, ride, -17.0f, 0.0f, 120.0f, 0.5f },
        { "no automation section", { { ParamId::advAuto, 1.0f } }, "{}", -17.0f, 0.0f, 120.0f, 0.5f },
        { "an empty automation section", { { "advAuto", 1.0f } }, R"({ "automation": {} })", -17.0f, 0.0f, 120.0f, 0.5f },
        { "the ride switched off", { { ParamId::advAuto, 1.0f }, { ParamId::autoRideOn, 0.0f } }, ride, -17.0f, energy,
          120.0f * (1.0f + energy * 0.5f), 0.0f },
        { "a silent session", { { ParamId::advAuto, 1.0f } }, ride, -120.0f, 0.0f, 120.0f, 0.0f },
        { "below the slow level", { { ParamId::advAuto, 1.0f } }, ride, -26.0f, 0.0f, 120.0f, 0.0f },
        { "a range under 1 dB counts as 1 dB", { { ParamId::advAuto, 1.0f } },
          R"({ "automation": { "energy_range_db": 0.2, "width_amount": 0.5, "volume_ride_db": 2 } })", -17.0f, 1.0f, 180.0f, 2.0f },
    };

    for (const auto& c : cases)
    {
        auto knobs = c.knobs;
        // Every case starts from a width of 120, the base that energy widens.
        knobs[ParamId::macWidth] = 120.0f;
        auto in = tickInputs (knobs);
        in.sessionLevelDb = c.sessionLevelDb;
        MixState state;
        // The slow average and ride are primed so that both a move and a ride left alone can be
        // seen.
        state.energySlowDb = -20.0f;
        state.perMix.rideDb = 0.5f;
        TickTargets out (in);
        energyRide (in, *rulebookFrom (c.rulebook), state, out);

        SCOPED_TRACE (c.what);
        EXPECT_NEAR (state.songEnergy, c.songEnergy, 1.0e-5f);
        EXPECT_NEAR (*out.songEnergy, c.songEnergy, 1.0e-5f);
        EXPECT_NEAR (state.widthPercent, c.widthPercent, 1.0e-3f);
        EXPECT_NEAR (state.perMix.rideDb, c.rideDb, 1.0e-5f);
    }
}

TEST (SessionEnergyRide, TheSlowLevelStartsAtTheFirstHeardLevelAndFollowsSlowly)
{
    auto in = tickInputs ({ { ParamId::advAuto, 1.0f } });
    const auto book = rulebookFrom (R"({ "automation": { "energy_range_db": 6 } })");
    MixState state;
    // Before any level is heard, the slow average sits below -119 dB.
    ASSERT_LT (state.energySlowDb, -119.0f);

    in.sessionLevelDb = -20.0f;
    TickTargets first (in);
    energyRide (in, *book, state, first);
    // The first heard level primes the slow average outright, so energy is 0.
    EXPECT_FLOAT_EQ (state.energySlowDb, -20.0f);
    EXPECT_EQ (state.songEnergy, 0.0f);

    in.sessionLevelDb = -10.0f;
    TickTargets second (in);
    energyRide (in, *book, state, second);
    // The second tick moves 3 % of the 10 dB gap, to -19.7; the 9.7 dB above it over a 6 dB range
    // is more than 1 and is clamped to 1.
    EXPECT_FLOAT_EQ (state.energySlowDb, -19.7f);
    EXPECT_FLOAT_EQ (state.songEnergy, 1.0f);
}

TEST (SessionSpatial, TheMasterBusHandsItsSpatialSwitchToTheHub)
{
    for (float spatial : { 0.0f, 1.0f })
    {
        RuleEngine engine;
        RecordingHost host;
        // Mode 1 is the master bus, which reports the spatial switch as on when its value is above
        // 0.5.
        engine.tick (tickInputs ({ { ParamId::mode, 1.0f }, { ParamId::spatial, spatial } }), host);
        EXPECT_EQ (host.applied.at (0).spatialEnabled, spatial > 0.5f);

        // host.applied is not cleared between the two ticks, so this tick's result is at index 1.
        engine.tick (tickInputs ({ { ParamId::mode, 0.0f }, { ParamId::spatial, spatial } }), host);
        EXPECT_FALSE (host.applied.at (1).spatialEnabled.has_value()) << "a track leaves the switch to the master bus";
    }
}
