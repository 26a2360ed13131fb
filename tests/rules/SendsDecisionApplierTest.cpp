/*
 * Checks applySendsDecision, which turns a SendsDecision into the settings a SendBus publishes. A
 * decision holds on/off switches, send levels in decibels, reverb types and a duck amount. Each
 * test builds a fresh SendBus and often seeds its settings through update, so a value the applier
 * fails to write would show. It then applies one decision and reads back published(), or, in the
 * last test, inUse() after processSends. The cases pin the dB-to-gain conversion, the silent and
 * non-finite levels, each reverb's character, duck clamping, how many sets are published and
 * whether the bus touches audio at all.
 */
#include "rules/SendsDecisionApplier.h"
#include "support/StageTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quenta::test;

namespace
{
// Builds a decision with all three sends switched on at the given levels. The type fields and duck
// keep SendsDecision's defaults, so tests that need a reverb type set it afterwards.
SendsDecision allOn (double reverbDb, double reverb2Db, double delayDb)
{
    SendsDecision d;
    d.reverbOn = d.reverb2On = d.delayOn = true;
    d.reverbSendDb = reverbDb;
    d.reverb2SendDb = reverb2Db;
    d.delaySendDb = delayDb;
    return d;
}
} // namespace

// Worked numbers: -20 dB gives 10^(-20/20) = 0.1, -6 dB gives 10^(-0.3) ≈ 0.501187, and 0 dB gives
// unity. The slap level is the one fed from the delay send.
TEST (SendsDecisionApplier, LevelsInDecibelsBecomeLinearGains)
{
    SendBus sends;
    applySendsDecision (sends, allOn (-20.0, -6.0, 0.0));

    EXPECT_NEAR (sends.settings.published().reverbLevel, 0.1f, 1.0e-6f);
    EXPECT_NEAR (sends.settings.published().reverb2Level, 0.501187f, 1.0e-5f);
    EXPECT_NEAR (sends.settings.published().slapLevel, 1.0f, 1.0e-6f);
    EXPECT_TRUE (sends.settings.published().enabled);
}

// Each case applies the same switch and level to all three sends, so one row checks reverb,
// reverb2 and slap together.
TEST (SendsDecisionApplier, SendsThatAreOffOrAtMinus100DbGiveZero)
{
    struct Case
    {
        const char* what;
        bool on;
        double levelDb;
        float expected;
    };

    // -100 dB and anything below it count as silence, while -99 dB still yields its real gain of
    // about 0.0112. NaN, +infinity and 1000 dB (10^50 as a linear gain, beyond a float's range)
    // all give 0 rather than a non-finite level.
    const Case cases[] = {
        { "off at a real level", false, -12.0, 0.0f },
        { "on at -100 dB", true, -100.0, 0.0f },
        { "on below -100 dB", true, -120.0, 0.0f },
        { "on just above -100 dB", true, -99.0, (float) std::pow (10.0, -99.0 / 20.0) },
        { "not a number", true, std::numeric_limits<double>::quiet_NaN(), 0.0f },
        { "infinite", true, std::numeric_limits<double>::infinity(), 0.0f },
        { "too large for a float", true, 1000.0, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SendBus sends;
        // Seeding 0.7 makes sure each expected zero is written by the applier rather than left
        // over from a default.
        sends.settings.update ([] (auto& b) { b.reverbLevel = b.reverb2Level = b.slapLevel = 0.7f; });

        SendsDecision d;
        d.reverbOn = d.reverb2On = d.delayOn = c.on;
        d.reverbSendDb = d.reverb2SendDb = d.delaySendDb = c.levelDb;
        applySendsDecision (sends, d);

        EXPECT_FLOAT_EQ (sends.settings.published().reverbLevel, c.expected);
        EXPECT_FLOAT_EQ (sends.settings.published().reverb2Level, c.expected);
        EXPECT_FLOAT_EQ (sends.settings.published().slapLevel, c.expected);
        EXPECT_EQ (sends.settings.published().enabled, c.on); // a send that is on runs the bus even when silent
    }
}

// Every pair of types across the two reverbs is tried. A character leaking from one reverb into
// the other, or one reverb left unwritten, would fail some pair.
TEST (SendsDecisionApplier, EachReverbTakesTheCharacterOfItsType)
{
    struct Character
    {
        const char* type;
        float roomSize, damping, width;
    };

    // The empty string and an unrecognised name both expect the plate's values, so plate is what
    // any other type falls back to.
    const Character characters[] = {
        { "hall", 0.9f, 0.4f, 1.0f },
        { "room", 0.28f, 0.6f, 0.9f },
        { "plate", 0.55f, 0.22f, 1.0f },
        { "", 0.55f, 0.22f, 1.0f },
        { "cathedral", 0.55f, 0.22f, 1.0f },
    };

    for (const auto& first : characters)
    {
        for (const auto& second : characters)
        {
            SCOPED_TRACE (std::string (first.type) + " / " + second.type);
            SendBus sends;
            // Start from the other extreme so every value has to be written.
            sends.settings.update ([] (auto& b) {
                b.reverbRoomSize = b.reverb2RoomSize = b.reverbDamping = b.reverb2Damping = -1.0f;
                b.reverbWidth = b.reverb2Width = -1.0f;
            });

            auto d = allOn (-20.0, -24.0, -30.0);
            d.reverbType = first.type;
            d.reverb2Type = second.type;
            applySendsDecision (sends, d);

            EXPECT_FLOAT_EQ (sends.settings.published().reverbRoomSize, first.roomSize);
            EXPECT_FLOAT_EQ (sends.settings.published().reverbDamping, first.damping);
            EXPECT_FLOAT_EQ (sends.settings.published().reverbWidth, first.width);
            EXPECT_FLOAT_EQ (sends.settings.published().reverb2RoomSize, second.roomSize);
            EXPECT_FLOAT_EQ (sends.settings.published().reverb2Damping, second.damping);
            EXPECT_FLOAT_EQ (sends.settings.published().reverb2Width, second.width);
        }
    }
}

// Negatives and NaN become 0, anything above one including +infinity becomes 1, and values inside
// [0, 1] pass through unchanged, so a NaN never reaches the published float.
TEST (SendsDecisionApplier, DuckIsClampedToZeroToOne)
{
    const std::pair<double, float> cases[] = {
        { -0.5, 0.0f }, { 0.0, 0.0f }, { 0.35, 0.35f }, { 1.0, 1.0f }, { 3.0, 1.0f },
        { std::numeric_limits<double>::quiet_NaN(), 0.0f }, { std::numeric_limits<double>::infinity(), 1.0f },
    };

    for (const auto& [duck, expected] : cases)
    {
        SendBus sends;
        // Seeding 0.5 tells a written 0 or 1 apart from an untouched value.
        sends.settings.update ([] (auto& b) { b.duckAmount = 0.5f; });
        SendsDecision d;
        d.duck = duck;
        applySendsDecision (sends, d);
        EXPECT_FLOAT_EQ (sends.settings.published().duckAmount, expected) << duck;
    }
}

TEST (SendsDecisionApplier, EveryDecisionPublishesASetAndTheBusRunsWhileAnySendIsOn)
{
    // The mask's three bits switch reverb, reverb2 and delay, so all eight combinations are tried.
    // Mask 0 is the only one with every send off.
    for (int mask = 0; mask < 8; ++mask)
    {
        SendBus sends;
        // The bus starts enabled, so the all-off case must actively clear the flag.
        sends.settings.update ([] (auto& b) { b.enabled = true; });

        SendsDecision d;
        d.reverbOn = (mask & 1) != 0;
        d.reverb2On = (mask & 2) != 0;
        d.delayOn = (mask & 4) != 0;
        d.reverbSendDb = d.reverb2SendDb = d.delaySendDb = -18.0;
        applySendsDecision (sends, d);

        // Two publishes: one from the seeding update and exactly one from applySendsDecision,
        // whatever the switches are.
        EXPECT_EQ (sends.settings.publishCount(), 2u) << mask;
        EXPECT_EQ (sends.settings.published().enabled, mask != 0) << mask;
    }
}

// Runs real audio through a bus prepared at 48 kHz with 512-sample stereo blocks, for eight blocks
// of which only the first carries a unit impulse.
TEST (SendsDecisionApplier, BusPlaysTheDecidedSendsAndFallsSilentWhenTheyGoOff)
{
    constexpr double rate = 48000.0;
    SendBus sends;
    sends.prepare (stageSpec (rate, 512, 2));

    // Only the reverb is audible here: the other two sends sit at -100 dB, which the earlier test
    // shows gives zero gain.
    auto d = allOn (-12.0, -100.0, -100.0);
    d.reverbType = "hall";
    applySendsDecision (sends, d);

    // An impulse into the hall send: the render thread takes the new character
    // and the tail arrives after the reverb's comb delays (some 1200 samples).
    juce::AudioBuffer<float> buffer (2, 512);
    float tail = 0.0f;

    for (int blockIndex = 0; blockIndex < 8; ++blockIndex)
    {
        buffer.clear();

        if (blockIndex == 0)
        {
            buffer.setSample (0, 0, 1.0f);
            buffer.setSample (1, 0, 1.0f);
        }

        sends.processSends (juce::dsp::AudioBlock<float> (buffer));
        // inUse() is the set the render side is running with, and it must already report the
        // hall's room size from the first processSends on.
        EXPECT_FLOAT_EQ (sends.settings.inUse().reverbRoomSize, 0.9f);

        // Block 0 is skipped, so the peak comes only from the blocks after the impulse.
        if (blockIndex > 0)
            tail = std::max (tail, peak (buffer));
    }

    // A peak above 1e-3 (-60 dBFS) shows the hall send really produced a tail.
    EXPECT_GT (tail, 1.0e-3f);

    // Everything off: the bus no longer touches the block.
    applySendsDecision (sends, SendsDecision {});
    fillNoise (buffer, 0.5f);
    juce::AudioBuffer<float> original;
    original.makeCopyOf (buffer);
    sends.processSends (juce::dsp::AudioBlock<float> (buffer));

    // The comparison is exact per sample, so the disabled bus must leave the noise bit-for-bit as
    // it was.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));
}
