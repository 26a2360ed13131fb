/*
 * Tests SendBus::processSends, which adds to the block in place the wet output of two reverbs and
 * a slap echo. ReferenceReverb models each reverb with a juce::Reverb set fully wet that runs on a
 * copy of the block, so its state must see the same block sequence as the bus. The tests cover
 * several things. Reverb levels and their series order are checked. A zero level must return
 * nothing while the tail lives on. Ducking follows a peak envelope of the dry signal. The slap
 * echo must have the right delay and feedback. The reverb's character must change only when a set
 * changes it. Finally, a disabled bus must leave audio alone, and a mono block must be handled.
 */
#include "chain/SendBus.h"
#include "support/StageTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quenta::test;

namespace
{
constexpr double sampleRate = 48000.0;

juce::Reverb::Parameters reverbParameters (float room, float damping, float width)
{
    juce::Reverb::Parameters p;
    p.roomSize = room;
    p.damping = damping;
    p.width = width;
    // Wet 1 and dry 0 make processStereo return only the reverb's output, which addWet then scales
    // and adds.
    p.wetLevel = 1.0f;
    p.dryLevel = 0.0f;
    p.freezeMode = 0.0f;
    return p;
}

// A reverb prepared like the bus's own, running on its own copy of a block.
struct ReferenceReverb
{
    ReferenceReverb (float room, float damping, float width)
    {
        reverb.setSampleRate (sampleRate);
        reverb.setParameters (reverbParameters (room, damping, width));
        reverb.reset();
    }

    // block += gains x wet(block) x level
    void addWet (juce::AudioBuffer<float>& block, float level, const std::vector<float>& gains)
    {
        juce::AudioBuffer<float> wet;
        wet.makeCopyOf (block);
        // The reverb keeps its tail between calls, so each call continues from the previous block,
        // just as the bus's reverb does.
        reverb.processStereo (wet.getWritePointer (0), wet.getWritePointer (1), wet.getNumSamples());

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.getWritePointer (ch)[i] += gains[(size_t) i] * wet.getSample (ch, i) * level;
    }

    juce::Reverb reverb;
};
} // namespace

TEST (SendBus, ReverbSendsAddTheirWetAtTheirLevelsInTurn)
{
    struct Case { float level1, level2; };

    // The three cases are the first reverb alone, the second alone, and both together, where the
    // order between them matters.
    for (const auto& c : { Case { 0.5f, 0.0f }, Case { 0.0f, 0.4f }, Case { 0.3f, 0.7f } })
    {
        SendBus bus;
        bus.settings.update ([&c] (auto& b) {
            b.enabled = true;
            b.reverbLevel = c.level1;
            b.reverb2Level = c.level2;
        });
        // The settings are set before prepare, so prepare must pick up the enabled state and both
        // levels.
        bus.prepare (stageSpec (sampleRate, 512, 2));

        // These room, damping and width values are the ones the test expects the bus's first and
        // second reverbs to use by default.
        ReferenceReverb first (0.55f, 0.22f, 1.0f), second (0.9f, 0.4f, 1.0f);
        const std::vector<float> unity (512, 1.0f);

        for (int blockIndex = 0; blockIndex < 8; ++blockIndex)
        {
            juce::AudioBuffer<float> buffer (2, 512), expected;
            // Noise fills the first two blocks and silence fills the other six, so most blocks
            // compare only the decaying tails. Each block gets its own seed.
            fillNoise (buffer, blockIndex < 2 ? 0.5f : 0.0f, blockIndex + 1);
            expected.makeCopyOf (buffer);

            bus.processSends (juce::dsp::AudioBlock<float> (buffer));

            // Reverb 2 hears the block with reverb 1's wet already added.
            if (c.level1 > 0.0f) first.addWet (expected, c.level1, unity);
            // Adding wet to expected in place means the second reverb is fed the first one's
            // output, which matches the series order the bus must keep.
            if (c.level2 > 0.0f) second.addWet (expected, c.level2, unity);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    ASSERT_NEAR (buffer.getSample (ch, i), expected.getSample (ch, i), 1.0e-5f)
                        << c.level1 << "/" << c.level2 << " block " << blockIndex << " sample " << i;
        }
    }
}

TEST (SendBus, LevelZeroLeavesTheBlockUntouchedWhileAReverbHasATail)
{
    SendBus bus;
    bus.settings.update ([] (auto& b) {
        b.enabled = true;
        b.reverbLevel = 0.8f;
    });
    bus.prepare (stageSpec (sampleRate, 4096, 2));

    // Long enough for the reverb's combs to come round.
    juce::AudioBuffer<float> buffer (2, 4096);
    fillNoise (buffer, 0.8f);
    bus.processSends (juce::dsp::AudioBlock<float> (buffer));

    bus.settings.update ([] (auto& b) { b.reverbLevel = 0.0f; });
    buffer.clear();
    bus.processSends (juce::dsp::AudioBlock<float> (buffer));
    // The level is zero and the input is silent, so the bus must add exactly nothing even though
    // the first block left energy in the reverb.
    EXPECT_EQ (peak (buffer), 0.0f);

    // The tail is still there: the send returns it once the level is back.
    bus.settings.update ([] (auto& b) { b.reverbLevel = 0.8f; });
    // The input is still silent, so any output here can only come from the tail left by the first
    // block.
    bus.processSends (juce::dsp::AudioBlock<float> (buffer));
    EXPECT_GT (peak (buffer), 1.0e-4f);
}

TEST (SendBus, DuckLowersTheWetWhileTheDrySignalIsLoud)
{
    SendBus bus;
    bus.settings.update ([] (auto& b) {
        b.enabled = true;
        b.reverbLevel = 0.5f;
        b.duckAmount = 0.6f;
    });
    bus.prepare (stageSpec (sampleRate, 480, 2));

    ReferenceReverb reference (0.55f, 0.22f, 1.0f);
    // These are one-pole coefficients for a 5 ms attack and a 250 ms release at 48 kHz: 1 −
    // e^(−1/240) ≈ 0.00416 and 1 − e^(−1/12000) ≈ 0.0000833.
    const auto attack = 1.0f - std::exp (-1.0f / (48000.0f * 0.005f));
    const auto release = 1.0f - std::exp (-1.0f / (48000.0f * 0.25f));
    float env = 0.0f, duckedGain = 1.0f;

    for (int blockIndex = 0; blockIndex < 40; ++blockIndex)
    {
        juce::AudioBuffer<float> buffer (2, 480), expected;
        // Loud for 0.1 s, then quiet: the duck closes, then lets go.
        fillNoise (buffer, blockIndex < 10 ? 0.9f : 0.05f, blockIndex + 10);
        expected.makeCopyOf (buffer);

        std::vector<float> gains (480);
        for (int i = 0; i < 480; ++i)
        {
            // The envelope follows the louder of the two channels at each sample.
            const auto p = std::max (std::abs (expected.getSample (0, i)), std::abs (expected.getSample (1, i)));
            env += (p - env) * (p > env ? attack : release);
            // Wet gain is 1 − env × duckAmount with env capped at 1, so with 0.6 it never drops
            // below 0.4.
            gains[(size_t) i] = 1.0f - std::min (env, 1.0f) * 0.6f;
        }

        bus.processSends (juce::dsp::AudioBlock<float> (buffer));
        reference.addWet (expected, 0.5f, gains);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 480; ++i)
                ASSERT_NEAR (buffer.getSample (ch, i), expected.getSample (ch, i), 1.0e-5f) << "block " << blockIndex << " sample " << i;

        // Blocks 0 to 9 are the loud 0.1 s (10 × 480 samples), so this is the gain at the end of
        // the loud part.
        if (blockIndex == 9)
            duckedGain = gains.back();
    }

    // A gain below 0.75 means the envelope passed about 0.42 after 0.1 s of 0.9 noise.
    EXPECT_LT (duckedGain, 0.75f);
    // After 30 quiet blocks (0.3 s), the gain must have climbed at least 0.05 above its ducked
    // value.
    EXPECT_GT (1.0f - std::min (env, 1.0f) * 0.6f, duckedGain + 0.05f); // letting go over 250 ms
}

TEST (SendBus, SlapEchoRepeatsAfter110MillisecondsWithFeedback)
{
    SendBus bus;
    bus.settings.update ([] (auto& b) {
        b.enabled = true;
        b.slapLevel = 0.5f;
    });
    bus.prepare (stageSpec (sampleRate, 512, 2));

    const auto delay = bus.getSlapDelaySamples();
    // 110 ms at 48 kHz is 0.110 × 48000 = 5280 samples.
    ASSERT_EQ (delay, 5280);

    juce::AudioBuffer<float> buffer (2, 3 * delay + 100);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    // The 512-sample blocks do not divide 5280, so each echo crosses block boundaries inside the
    // delay line.
    processInBlocks (buffer, 512, [&] (const auto& block) { bus.processSends (block); });

    EXPECT_EQ (buffer.getSample (0, 0), 1.0f);
    // The first echo returns at slapLevel 0.5, and each later repeat is scaled by 0.18 again:
    // 0.09, then 0.0162.
    EXPECT_FLOAT_EQ (buffer.getSample (0, delay), 0.5f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 2 * delay), 0.5f * 0.18f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 3 * delay), 0.5f * 0.18f * 0.18f);
    EXPECT_EQ (peak (buffer, 1, delay - 1), 0.0f);
    // The impulse is only on the left, and the right channel must stay silent throughout, so the
    // echo never crosses channels.
    EXPECT_EQ (rms (buffer, 1, 0, buffer.getNumSamples()), 0.0f);
}

TEST (SendBus, ReverbCharacterChangesOnlyWhenASetChangesIt)
{
    // Both runs publish a new set after preparation; only one of them names
    // another character, and only that one may reach the reverb.
    auto render = [] (bool newCharacter)
    {
        SendBus bus;
        bus.settings.update ([] (auto& b) {
            b.enabled = true;
            b.reverbLevel = 0.9f;
        });
        bus.prepare (stageSpec (sampleRate, 512, 2));

        // Both runs change the level after prepare; only the newCharacter run also changes room
        // size and damping.
        bus.settings.update ([newCharacter] (auto& b) {
            b.reverbLevel = 1.0f;
            if (newCharacter)
            {
                b.reverbRoomSize = 0.2f;
                b.reverbDamping = 0.9f;
            }
        });

        juce::AudioBuffer<float> buffer (2, 4096);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, 0, 1.0f);
        processInBlocks (buffer, 512, [&] (const auto& block) { bus.processSends (block); });
        return buffer;
    };

    const auto unchanged = render (false);
    const auto changed = render (true);

    ReferenceReverb oldCharacter (0.55f, 0.22f, 1.0f), newCharacter (0.2f, 0.9f, 1.0f);
    juce::AudioBuffer<float> a (2, 4096), b (2, 4096);
    a.clear();
    a.setSample (0, 0, 1.0f);
    a.setSample (1, 0, 1.0f);
    b.makeCopyOf (a);
    const std::vector<float> unity (4096, 1.0f);
    oldCharacter.addWet (a, 1.0f, unity);
    newCharacter.addWet (b, 1.0f, unity);

    // The new character glides in over the reverb's own 10 ms smoothing, so
    // the changed tail lands near, not exactly on, a reverb built with it.
    const auto oldTail = rms (a, 0, 2000, 2000), newTail = rms (b, 0, 2000, 2000);
    // The two characters must give measurably different tails, or the checks below could not tell
    // them apart.
    EXPECT_GT (std::abs (oldTail - newTail), 1.0e-4f);
    // A set that only changes the level must leave the reverb's tail matching the old character to
    // within 1e-6 RMS.
    EXPECT_NEAR (rms (unchanged, 0, 2000, 2000), oldTail, 1.0e-6f);
    // The changed tail must land within 10 % of the gap between the two references, measured from
    // the new one.
    EXPECT_LT (std::abs (rms (changed, 0, 2000, 2000) - newTail), 0.1f * std::abs (oldTail - newTail));
}

TEST (SendBus, DisabledBusAndMonoBlocks)
{
    SendBus bus;
    bus.settings.update ([] (auto& b) {
        b.reverbLevel = 0.5f;
        b.slapLevel = 0.5f;
    });
    // Levels are set but enabled is not, so the bus must do nothing even with reverb and slap
    // levels above zero.
    bus.prepare (stageSpec (sampleRate, 256, 1));

    juce::AudioBuffer<float> buffer (1, 256), original;
    fillNoise (buffer, 0.5f);
    original.makeCopyOf (buffer);
    bus.processSends (juce::dsp::AudioBlock<float> (buffer));

    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (buffer.getSample (0, i), original.getSample (0, i));

    // Enabled on a mono track the reverb runs mono and adds to the one channel.
    bus.settings.update ([] (auto& b) { b.enabled = true; });
    bus.processSends (juce::dsp::AudioBlock<float> (buffer));
    // Sample 200 is compared because by then the mono reverb has produced output.
    EXPECT_GT (std::abs (buffer.getSample (0, 200) - original.getSample (0, 200)), 0.0f);
}
