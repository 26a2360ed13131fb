// The master bus's chain on its own: its stages, the shared ones at rest.
#include "chain/MasterBusChain.h"
#include "chain/ParameterIds.h"
#include "support/StageTestSignals.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace quenta::test;

namespace
{
constexpr double rate = 48000.0;

// A master chain with every shared stage at rest and the normaliser in the
// latency, switched on with `settings`.
struct MasterRig
{
    explicit MasterRig (const LoudnessNormaliser::Settings& settings)
    {
        raw[ParamId::mode].store (1.0f);
        raw[ParamId::advGlue].store (0.0f);
        stages.mainCompressor.settings.update ([] (auto& c) { c.enabled = false; });
        chain.normaliser.settings.publish (settings);
        chain.normaliserInLatency.store (true);
        const auto spec = stageSpec (rate, 512, 2);
        stages.prepare (spec);
        chain.prepare (spec);
    }

    juce::AudioBuffer<float> run (juce::AudioBuffer<float> buffer, bool engaged = true)
    {
        for (int start = 0; start < buffer.getNumSamples(); start += 512)
        {
            const int n = std::min (512, buffer.getNumSamples() - start);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, n);
            chain.process (block, engaged);
        }
        return buffer;
    }

    int delay() const { return MasterBusChain::latencySamples (rate, true); }

    std::map<std::string, std::atomic<float>> raw;
    ChainParameters parameters { [this] (const char* id) -> std::atomic<float>& { return raw[id]; } };
    ChainStages stages;
    MasterBusChain chain { stages, parameters };
};

LoudnessNormaliser::Settings normaliserAt (float targetLufs, float maxGainDb = 12.0f, float ceiling = 0.891f)
{
    return { true, targetLufs, std::pow (10.0f, maxGainDb / 20.0f), ceiling };
}

bool delayedCopy (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int delay)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = delay; i < output.getNumSamples(); ++i)
            if (output.getSample (ch, i) != input.getSample (ch, i - delay))
                return false;
    return true;
}
} // namespace

TEST (MasterBusChain, GlueOrDisengagementTakeTheLoudnessGainButKeepItsDelay)
{
    struct Case
    {
        const char* name;
        bool engaged, glue, normaliserOn;
        float expectedGainDb; // NaN: the output is the input, exactly delayed
    };
    const auto exact = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] {
        { "engaged, normalising", true, false, true, 12.0f },
        { "group glue", true, true, true, exact },
        { "normaliser off", true, false, false, exact },
        { "disengaged", false, false, true, exact },
        { "disengaged with glue", false, true, true, exact },
    };

    for (const auto& c : cases)
    {
        auto settings = normaliserAt (-14.0f);
        settings.enabled = c.normaliserOn;
        MasterRig rig (settings);
        rig.raw[ParamId::advGlue].store (c.glue ? 1.0f : 0.0f);

        // Quiet enough that only the normaliser changes it: -30 LUFS, 12 dB under the largest gain.
        const auto input = stereoSine (997.0, 0.02f, 10.0);
        const auto output = rig.run (input, c.engaged);

        if (std::isnan (c.expectedGainDb))
            EXPECT_TRUE (delayedCopy (input, output, rig.delay())) << c.name;
        else
            EXPECT_NEAR (gainOverLastSecondDb (input, output, rig.delay()), c.expectedGainDb, 0.05f) << c.name;
    }
}

TEST (MasterBusChain, TheNormaliserHearsTheStagesBeforeIt)
{
    // The equaliser lifts everything by 6 dB; the normaliser, after it,
    // still lands the program where it lands without the lift.
    const auto input = stereoSine (997.0, 0.05f, 12.0);

    MasterRig plain (normaliserAt (-16.0f, 18.0f));
    const auto reference = plain.run (input);

    MasterRig lifted (normaliserAt (-16.0f, 18.0f));
    lifted.stages.eq.handOver ({ BiquadCoefficients::lowShelf (rate, 20000.0, 6.0) });
    const auto output = lifted.run (input);

    const int count = (int) rate, start = input.getNumSamples() - count;
    EXPECT_NEAR (gainToDb (rms (output, 0, start, count)), gainToDb (rms (reference, 0, start, count)), 0.1f);
}

TEST (MasterBusChain, ALiftAfterALevelDependentStageComesOutWholeAndOneAheadDrivesIt)
{
    // A lift placed after a stage that answers to level passes in full; one
    // ahead of it pushes the stage harder, and the stage takes part of it
    // back. So the compressor hears the mix before any EQ boost, the
    // saturation after it, and the stereo width comes after the high band.
    struct Case
    {
        const char* what;
        std::function<void (MasterRig&)> stage, lift;
        float liftDb;
        double hz;
        bool side; // the tone in the side (left = -right), else in the mid
        bool whole;
    };
    const Case cases[] {
        { "an EQ boost after the glue compressor",
          [] (MasterRig& r) { r.stages.mainCompressor.settings.publish ({ true, 4.0f, 5.0f, 50.0f, -30.0f, 1.0f, 0.0f }); },
          [] (MasterRig& r) { r.stages.eq.handOver ({ BiquadCoefficients { 2.0f, 0.0f, 0.0f, 0.0f, 0.0f } }); },
          6.02f, 997.0, false, true },
        { "an EQ boost into the saturation",
          [] (MasterRig& r) { r.stages.saturation.settings.publish ({ true, true, false, false, 16.7f, 0.0f }); },
          [] (MasterRig& r) { r.stages.eq.handOver ({ BiquadCoefficients { 4.0f, 0.0f, 0.0f, 0.0f, 0.0f } }); },
          12.04f, 997.0, false, false },
        { "a wider side after the high-band compressor",
          [] (MasterRig& r) { r.chain.highBand.publish ({ true, 2000.0f, -28.0f, 3.0f }); },
          [] (MasterRig& r) { r.stages.stereo.publish ({ false, 100.0f, false, 10000.0f, 2.0f, true, 2.0f }); },
          6.02f, 16000.0, true, true },
    };

    for (const auto& c : cases)
    {
        auto input = stereoSine (c.hz, 0.25f, 3.0);
        if (c.side)
            input.applyGain (1, 0, input.getNumSamples(), -1.0f);

        const auto levelDb = [&] (bool lifted) {
            MasterRig rig (LoudnessNormaliser::Settings {});
            rig.stages.limiter.ceiling.store (10.0f); // out of the way
            c.stage (rig);
            if (lifted)
                c.lift (rig);
            const auto output = rig.run (input);
            return gainToDb (rms (output, 0, output.getNumSamples() - (int) rate, (int) rate));
        };

        const auto change = levelDb (true) - levelDb (false);
        if (c.whole)
            EXPECT_NEAR (change, c.liftDb, 0.1f) << c.what;
        else
            EXPECT_LT (change, c.liftDb - 1.0f) << c.what;
    }
}

TEST (MasterBusChain, TheLimiterHasTheLastWord)
{
    // A normaliser allowed to full scale drives the program past the
    // limiter's ceiling, which still holds.
    const auto input = stereoSine (997.0, 0.2f, 6.0);

    MasterRig open (normaliserAt (-3.0f, 18.0f, 1.0f));
    EXPECT_GT (peak (open.run (input)), 0.6f);

    MasterRig held (normaliserAt (-3.0f, 18.0f, 1.0f));
    held.stages.limiter.ceiling.store (0.5f);
    EXPECT_LE (peak (held.run (input)), 0.5f);
}

TEST (MasterBusChain, ANonFiniteSampleNeverReachesTheLimiter)
{
    MasterRig rig (normaliserAt (-14.0f));
    rig.raw[ParamId::advGlue].store (1.0f);
    // An equaliser driven to overflow produces infinities mid-chain.
    rig.stages.eq.handOver ({ BiquadCoefficients { 1.0e30f, 0.0f, 0.0f, 0.0f, 0.0f },
                              BiquadCoefficients { 1.0e30f, 0.0f, 0.0f, 0.0f, 0.0f } });
    const auto output = rig.run (stereoSine (997.0, 0.5f, 0.5));

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (output.getSample (ch, i))) << ch << ":" << i;
    EXPECT_LE (peak (output), rig.stages.limiter.ceiling.load());
}
