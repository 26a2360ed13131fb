/*
 * Checks applyCompressorDecision, which turns a CompressorDecision (on or off, ratio, times,
 * threshold, target gain reduction, mix in percent) into one published CompressorStage::Settings
 * set. Mix becomes a fraction clamped to 0..1, ratio is raised to at least 1, attack to 0.01 ms
 * and release to 1 ms. Make-up is the target reduction x 0.3 x mix. A decision is published only
 * when some value reaches its tolerance against the last published set, and then every field is
 * written together. Decisions holding NaN, an infinity other than in the mix, or a double beyond
 * float range are dropped whole. The last test runs the stage to show the audio side picks up what
 * was published.
 */
#include "rules/CompressorDecisionApplier.h"
#include "support/StageTestSignals.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quenta::test;

namespace
{
using Settings = CompressorStage::Settings;

// Reads the set the applier last published, not the one in use by the audio thread; make-up gets a
// tolerance because it is a product of doubles narrowed to float.
void expectSettings (const CompressorStage& stage, const Settings& expected)
{
    const auto& actual = stage.settings.published();
    EXPECT_EQ (actual.enabled, expected.enabled);
    EXPECT_FLOAT_EQ (actual.ratio, expected.ratio);
    EXPECT_FLOAT_EQ (actual.attackMs, expected.attackMs);
    EXPECT_FLOAT_EQ (actual.releaseMs, expected.releaseMs);
    EXPECT_FLOAT_EQ (actual.thresholdDb, expected.thresholdDb);
    EXPECT_FLOAT_EQ (actual.mix, expected.mix);
    EXPECT_NEAR (actual.makeupDb, expected.makeupDb, 1.0e-6f);
}

// A decision the stage below already holds: ratio 4, attack 10, release 100,
// threshold -20, mix 0.8, gain reduction 5 (make-up 5 x 0.3 x 0.8 = 1.2 dB).
CompressorDecision baseDecision()
{
    CompressorDecision d;
    d.active = true;
    d.ratio = 4.0;
    d.attackMs = 10.0;
    d.releaseMs = 100.0;
    d.thresholdDb = -20.0;
    d.targetGrDb = 5.0;
    d.mixPct = 80.0;
    return d;
}

// Field order is enabled, ratio, attack ms, release ms, threshold dB, mix fraction, make-up dB, so
// 80 % appears as 0.8.
const Settings baseSettings { true, 4.0f, 10.0f, 100.0f, -20.0f, 0.8f, 1.2f };
} // namespace

TEST (CompressorDecisionApplier, PublishesEverySettingAsOneSet)
{
    CompressorStage stage;
    applyCompressorDecision (stage, baseDecision());
    expectSettings (stage, baseSettings);
    // One apply publishes once, however many fields it set.
    EXPECT_EQ (stage.settings.publishCount(), 1u);

    // The default record: active at ratio 1, so only mix and make-up could act.
    CompressorStage fresh;
    applyCompressorDecision (fresh, CompressorDecision {});
    // The default decision reads as ratio 1, attack 20 ms, release 150 ms, threshold -18 dB, mix
    // 100 % and no target reduction, so make-up is 0 x 0.3 x 1 = 0.
    expectSettings (fresh, { true, 1.0f, 20.0f, 150.0f, -18.0f, 1.0f, 0.0f });
    EXPECT_EQ (fresh.settings.publishCount(), 1u);

    // An inactive decision switches the stage off and still carries its values.
    auto off = baseDecision();
    off.active = false;
    off.ratio = 6.0;
    applyCompressorDecision (fresh, off);
    // Switching off differs from the published set, so the whole set is rewritten, including this
    // decision's ratio 6 in place of 1.
    expectSettings (fresh, { false, 6.0f, 10.0f, 100.0f, -20.0f, 0.8f, 1.2f });
}

TEST (CompressorDecisionApplier, ClampsToWhatTheStageAccepts)
{
    struct Case
    {
        const char* what;
        CompressorDecision decision;
        Settings expected;
    };

    auto make = [] (double ratio, double attack, double release, double grDb, double mixPct)
    {
        auto d = baseDecision();
        d.ratio = ratio;
        d.attackMs = attack;
        d.releaseMs = release;
        d.targetGrDb = grDb;
        d.mixPct = mixPct;
        return d;
    };

    // Ratios 0 and -3 rise to 1, attacks 0 and -5 rise to 0.01 ms, and releases 0.2 and -50 rise
    // to 1 ms, with make-up 5 x 0.3 x 1 = 1.5. Mix 250 % clamps to 1, giving 4 x 0.3 x 1 = 1.2.
    // Mix -20 % clamps to 0 and zeroes make-up. Mix 50 % gives 7 x 0.3 x 0.5 = 1.05. A reduction
    // of -2 is not clamped and gives -0.6.
    const Case cases[] = {
        { "ratio below 1, tiny attack and release", make (0.0, 0.0, 0.2, 5.0, 100.0), { true, 1.0f, 0.01f, 1.0f, -20.0f, 1.0f, 1.5f } },
        { "negative times", make (-3.0, -5.0, -50.0, 5.0, 100.0), { true, 1.0f, 0.01f, 1.0f, -20.0f, 1.0f, 1.5f } },
        { "mix above 100 %", make (3.0, 5.0, 80.0, 4.0, 250.0), { true, 3.0f, 5.0f, 80.0f, -20.0f, 1.0f, 1.2f } },
        { "mix below 0 %: no make-up either", make (3.0, 5.0, 80.0, 4.0, -20.0), { true, 3.0f, 5.0f, 80.0f, -20.0f, 0.0f, 0.0f } },
        { "parallel 50 %", make (2.0, 30.0, 200.0, 7.0, 50.0), { true, 2.0f, 30.0f, 200.0f, -20.0f, 0.5f, 1.05f } },
        { "negative gain reduction", make (2.0, 30.0, 200.0, -2.0, 100.0), { true, 2.0f, 30.0f, 200.0f, -20.0f, 1.0f, -0.6f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CompressorStage stage;
        applyCompressorDecision (stage, c.decision);
        expectSettings (stage, c.expected);
    }
}

TEST (CompressorDecisionApplier, ChangesInsideEveryToleranceLeaveTheStageAlone)
{
    CompressorStage stage;
    applyCompressorDecision (stage, baseDecision());
    // The count is taken after the first publish, so only later writes show up in the comparison.
    const auto published = stage.settings.publishCount();

    // Each value moved by just under its tolerance, all at once.
    auto drift = baseDecision();
    // The drifts are: threshold 0.49 against 0.5 dB, ratio 0.09 against 0.1, attack 0.99 against 1
    // ms, release 4.99 against 5 ms, and mix 0.019 against 0.02.
    drift.thresholdDb = -20.49;
    drift.ratio = 4.09;
    drift.attackMs = 10.99;
    drift.releaseMs = 95.01;
    drift.mixPct = 81.9;                           // mix 0.819, make-up 5 x 0.3 x 0.819 = 1.2285
    drift.targetGrDb = 1.39 / (0.3 * 0.819);       // make-up 1.39, within 0.2 dB of 1.2
    applyCompressorDecision (stage, drift);

    // No value reached its tolerance, so the published set keeps the base values rather than the
    // drifted ones.
    EXPECT_EQ (stage.settings.publishCount(), published);
    expectSettings (stage, baseSettings);
}

TEST (CompressorDecisionApplier, AnyValueAtOrBeyondItsToleranceRewritesAll)
{
    struct Case
    {
        const char* what;
        void (*change) (CompressorDecision&);
    };

    // Threshold, attack and release move by exactly their tolerance, so reaching it counts as a
    // change. Ratio moves by 0.125 and mix by 0.025. The make-up case gives (5 + 0.25 / 0.24) x
    // 0.3 x 0.8 = 1.45, which is 0.25 above 1.2.
    const Case cases[] = {
        { "threshold 0.5 dB", [] (CompressorDecision& d) { d.thresholdDb = -19.5; } },
        { "ratio 0.1", [] (CompressorDecision& d) { d.ratio = 3.875; } }, // 0.125: clearly beyond in float too
        { "attack 1 ms", [] (CompressorDecision& d) { d.attackMs = 11.0; } },
        { "release 5 ms", [] (CompressorDecision& d) { d.releaseMs = 105.0; } },
        { "mix 0.02 (and its make-up)", [] (CompressorDecision& d) { d.mixPct = 82.5; } },
        { "make-up 0.2 dB", [] (CompressorDecision& d) { d.targetGrDb = 5.0 + 0.25 / 0.24; } },
        { "switched off", [] (CompressorDecision& d) { d.active = false; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CompressorStage stage;
        applyCompressorDecision (stage, baseDecision());
        const auto published = stage.settings.publishCount();

        auto d = baseDecision();
        c.change (d);
        // The small side-drift in another value must be written along with the change.
        d.releaseMs = d.releaseMs == 100.0 ? 102.0 : d.releaseMs;
        applyCompressorDecision (stage, d);

        const auto& s = stage.settings.published();
        EXPECT_EQ (stage.settings.publishCount(), published + 1);
        EXPECT_EQ (s.enabled, d.active);
        EXPECT_FLOAT_EQ (s.thresholdDb, (float) d.thresholdDb);
        EXPECT_FLOAT_EQ (s.ratio, (float) d.ratio);
        EXPECT_FLOAT_EQ (s.releaseMs, (float) d.releaseMs);
        // Make-up is recomputed from the changed decision with mix taken from percent, so each
        // case checks the formula as well as the rewrite.
        EXPECT_FLOAT_EQ (s.makeupDb, (float) (d.targetGrDb * 0.3 * d.mixPct / 100.0));
    }
}

TEST (CompressorDecisionApplier, ToleranceIsMeasuredFromTheLastWriteNotTheLastDecision)
{
    // Drifts that each stay inside the tolerance but add up beyond it are written
    // once the stage's setting is far enough behind.
    CompressorStage stage;
    applyCompressorDecision (stage, baseDecision());
    const auto published = stage.settings.publishCount();

    auto d = baseDecision();
    // -20.3 is 0.3 dB from the published -20, under the 0.5 dB tolerance, so nothing is published.
    d.thresholdDb = -20.3;
    applyCompressorDecision (stage, d);
    EXPECT_EQ (stage.settings.publishCount(), published);

    // -20.6 is only 0.3 from the previous decision but 0.6 from the published -20, so it crosses
    // the tolerance.
    d.thresholdDb = -20.6;
    applyCompressorDecision (stage, d);
    EXPECT_EQ (stage.settings.publishCount(), published + 1);
    EXPECT_FLOAT_EQ (stage.settings.published().thresholdDb, -20.6f);
}

TEST (CompressorDecisionApplier, DecisionWithNumbersThatDoNotFitIsIgnored)
{
    struct Case
    {
        const char* what;
        void (*change) (CompressorDecision&);
    };

    // A mix of any size is clamped into 0..1, so only one that is not a number is refused.
    const Case cases[] = {
        { "ratio nan", [] (CompressorDecision& d) { d.ratio = std::numeric_limits<double>::quiet_NaN(); } },
        { "ratio inf", [] (CompressorDecision& d) { d.ratio = std::numeric_limits<double>::infinity(); } },
        { "ratio beyond float", [] (CompressorDecision& d) { d.ratio = 1.0e300; } },
        { "threshold -inf", [] (CompressorDecision& d) { d.thresholdDb = -std::numeric_limits<double>::infinity(); } },
        { "threshold nan", [] (CompressorDecision& d) { d.thresholdDb = std::numeric_limits<double>::quiet_NaN(); } },
        { "gain reduction beyond float", [] (CompressorDecision& d) { d.targetGrDb = 1.0e300; } },
        { "gain reduction inf", [] (CompressorDecision& d) { d.targetGrDb = std::numeric_limits<double>::infinity(); } },
        { "mix nan", [] (CompressorDecision& d) { d.mixPct = std::numeric_limits<double>::quiet_NaN(); } },
        { "attack inf", [] (CompressorDecision& d) { d.attackMs = std::numeric_limits<double>::infinity(); } },
        { "release nan", [] (CompressorDecision& d) { d.releaseMs = std::numeric_limits<double>::quiet_NaN(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CompressorStage stage;
        applyCompressorDecision (stage, baseDecision());
        const auto published = stage.settings.publishCount();

        auto d = baseDecision();
        // Switching off would by itself force a publish, so an unchanged count shows the whole
        // decision was dropped, not just its bad field.
        d.active = false;
        c.change (d);
        applyCompressorDecision (stage, d);

        EXPECT_EQ (stage.settings.publishCount(), published);
        expectSettings (stage, baseSettings);
    }

    // A huge but finite mix is just full wet.
    CompressorStage stage;
    auto d = baseDecision();
    d.mixPct = std::numeric_limits<double>::infinity();
    applyCompressorDecision (stage, d);
    EXPECT_FLOAT_EQ (stage.settings.published().mix, 1.0f);
}

TEST (CompressorDecisionApplier, RenderThreadFollowsTheWrittenDecision)
{
    CompressorStage stage;
    // Prepared for 48 kHz, blocks of 256 samples and one channel, matching the buffer below.
    stage.prepare (stageSpec (48000.0, 256, 1));

    auto d = baseDecision();
    d.mixPct = 100.0;
    d.targetGrDb = 0.0;
    d.ratio = 1.0;
    // Ratio 1 with no target reduction at full wet is published before the first block is
    // processed.
    applyCompressorDecision (stage, d);

    juce::AudioBuffer<float> buffer (1, 256);
    buffer.clear();
    // Processing a block is what moves the published set into use, so inUse is read only after it.
    stage.process (juce::dsp::AudioBlock<float> (buffer));
    EXPECT_EQ (stage.settings.inUse().ratio, 1.0f); // the block took the new set
    EXPECT_EQ (stage.settings.inUse().thresholdDb, -20.0f);

    // Switched off through a decision: the stage passes audio untouched.
    d.active = false;
    d.ratio = 20.0;
    d.thresholdDb = -60.0;
    // Ratio 20 at -60 dB would act on nearly any signal if the stage were on, so an off stage is
    // the only way the output stays unchanged.
    applyCompressorDecision (stage, d);

    fillNoise (buffer, 0.9f);
    juce::AudioBuffer<float> original;
    original.makeCopyOf (buffer);
    stage.process (juce::dsp::AudioBlock<float> (buffer));

    // Samples are compared exactly: an off stage must leave every value bit for bit.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (buffer.getSample (0, i), original.getSample (0, i));
}
