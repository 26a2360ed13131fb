#include "chain/VocalCleanup.h"
#include "support/StageTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quenta::test;

namespace
{
constexpr double rate = 48000.0;

// A clean-up prepared for `channels`, with the denoiser and leveler at rest
// unless a test asks otherwise: floor gain 1 never turns a bin down, a
// strength of 0 never pulls the level, and a ceiling of +20 dB puts the soft
// clip far above any test signal.
struct Cleanup
{
    explicit Cleanup (int channels = 2)
    {
        cleanup.settings.update ([] (auto& s) {
            s.floorGain = 1.0f;
            s.demudDb = 0.0f;
            s.levelStrength = 0.0f;
            s.levelCeilingDb = 20.0f;
        });
        cleanup.prepare (stageSpec (rate, 512, channels));
        cleanup.enabled = true;
    }

    void run (juce::AudioBuffer<float>& buffer, int blockSize = 512)
    {
        processInBlocks (buffer, blockSize, [this] (const auto& block) { cleanup.process (block); });
    }

    VocalCleanup cleanup;
};

// Bin 40 of the 1024-point frames at 48 kHz: 1875 Hz.
constexpr int testBin = 40;
constexpr double testBinHz = testBin * rate / VocalCleanup::frameSize;
} // namespace

// With every gain at 1 the denoiser is a pure delay of one frame, on each
// channel of its own, mono or stereo, in any block size.
TEST (VocalCleanup, UnityGainsGiveTheInputDelayedByExactlyOneFrame)
{
    for (const auto channels : { 1, 2 })
    {
        for (const auto blockSize : { 512, 100 })
        {
            SCOPED_TRACE (testing::Message() << channels << " channels, blocks of " << blockSize);
            Cleanup rig (channels);

            juce::AudioBuffer<float> buffer (channels, 16384);
            fillNoise (buffer, 0.3f, 7);
            fillSine (buffer, 0, 440.0, rate, 0.2f);
            const auto input = buffer;
            rig.run (buffer, blockSize);

            // Nothing but the transforms' rounding before the first frame is out.
            EXPECT_LT (peak (buffer, 0, VocalCleanup::latencySamples), 1.0e-6f);
            for (int ch = 0; ch < channels; ++ch)
            {
                float worst = 0.0f;
                for (int i = 2 * VocalCleanup::frameSize; i < buffer.getNumSamples(); ++i)
                    worst = std::max (worst, std::abs (buffer.getSample (ch, i) - input.getSample (ch, i - VocalCleanup::latencySamples)));

                EXPECT_LT (worst, 2.0e-3f) << "channel " << ch;
            }
        }
    }
}

// A steady tone sits on its own floor (below half its threshold), so its bin
// closes to the floor gain at 0.1 per frame; a louder return opens it at 0.5
// per frame.
TEST (VocalCleanup, ASteadyBinFallsToTheFloorGainAndRecoversWhenTheSignalReturns)
{
    Cleanup rig (1);
    rig.cleanup.settings.update ([] (auto& s) { s.floorGain = 0.2f; });

    // A tone at the level of the floor the denoiser starts from.
    const auto quiet = 4.0e-7f;
    juce::AudioBuffer<float> steady (1, 48 * VocalCleanup::hopSize);
    fillSine (steady, 0, testBinHz, rate, quiet);
    rig.run (steady);

    EXPECT_NEAR (rig.cleanup.binGain (testBin), 0.2f + 0.8f * std::pow (0.9f, 48.0f), 0.02f);
    const auto tail = rms (steady, 0, steady.getNumSamples() - 2048, 2048) / (quiet / std::sqrt (2.0f));
    EXPECT_NEAR (tail, 0.2f + 0.8f * std::pow (0.9f, 40.0f), 0.05f);

    // Ten times louder: seven frames open the bin all but fully.
    juce::AudioBuffer<float> loud (1, 7 * VocalCleanup::hopSize);
    fillSine (loud, 0, testBinHz, rate, 10.0f * quiet, steady.getNumSamples());
    rig.run (loud);
    EXPECT_GT (rig.cleanup.binGain (testBin), 0.98f);
}

// The floor climbs 0.08 % a frame (1.3 dB a second at 48 kHz) unless a bin
// dips under it, so a held note is turned down only once the floor has
// climbed from where its bins started to within the threshold of them: a
// note ten times over that start has lost 3 dB after about 7 s.
TEST (VocalCleanup, AHeldNoteKeepsItsLevelUntilTheFloorHasClimbedToIt)
{
    Cleanup rig (1);
    rig.cleanup.settings.update ([] (auto& s) { s.floorGain = 0.2f; });

    juce::AudioBuffer<float> note (1, 12 * (int) rate);
    fillSine (note, 0, testBinHz, rate, 10.0f * 4.0e-7f);
    rig.run (note);

    // The time from the note's start until it comes out 3 dB under the level
    // it settled at within its first half second.
    const int window = VocalCleanup::frameSize, settled = (int) rate / 2 + VocalCleanup::latencySamples;
    const auto level = rms (note, 0, settled, window);
    double turnedDownAfter = -1.0;
    for (int start = settled; start + window <= note.getNumSamples(); start += window)
        if (rms (note, 0, start, window) < level * std::pow (10.0f, -3.0f / 20.0f))
        {
            turnedDownAfter = (start + window - VocalCleanup::latencySamples) / rate;
            break;
        }
    EXPECT_NEAR (turnedDownAfter, 7.2, 1.0);
}

// Digital silence measures 0 in every bin; the floor stays at its minimum
// instead, so a steady tone that follows is still turned down.
TEST (VocalCleanup, SilenceThenSignalStillDenoises)
{
    Cleanup rig (1);
    rig.cleanup.settings.update ([] (auto& s) { s.floorGain = 0.2f; });

    juce::AudioBuffer<float> silence (1, 48000);
    silence.clear();
    rig.run (silence);
    EXPECT_EQ (rig.cleanup.binNoiseFloor (testBin), VocalCleanup::startingNoiseFloor);

    juce::AudioBuffer<float> steady (1, 64 * VocalCleanup::hopSize);
    fillSine (steady, 0, testBinHz, rate, 4.0e-7f);
    rig.run (steady);
    EXPECT_LT (rig.cleanup.binGain (testBin), 0.25f);
}

// The bell always cuts by the size of its gain, whatever its sign: 2.5 dB at
// its centre, next to nothing far from it. It still does after the host
// prepares again, which builds the bell anew from the settings in force.
TEST (VocalCleanup, DemudCutsTheSameForEitherSign)
{
    for (const bool preparedAgain : { false, true })
    {
        for (const auto cutDb : { -2.5f, 2.5f })
        {
            for (const auto& [hz, expectedDb] : { std::pair { 300.0, -2.5f }, std::pair { 5000.0, 0.0f } })
            {
                SCOPED_TRACE (testing::Message() << "cut " << cutDb << " dB at " << hz << " Hz" << (preparedAgain ? ", prepared again" : ""));
                Cleanup rig (1);
                rig.cleanup.settings.update ([cutDb = cutDb] (auto& s) {
                    s.demudHz = 300.0f;
                    s.demudDb = cutDb;
                    s.demudQ = 1.0f;
                });

                if (preparedAgain)
                {
                    juce::AudioBuffer<float> before (1, 4096);
                    fillNoise (before, 0.1f);
                    rig.run (before);
                    rig.cleanup.prepare (stageSpec (rate, 512, 1));
                }

                juce::AudioBuffer<float> buffer (1, 24000);
                fillSine (buffer, 0, hz, rate, 0.25f);
                rig.run (buffer);

                EXPECT_NEAR (gainToDb (rms (buffer, 0, 12000, 9600) / (0.25f / std::sqrt (2.0f))), expectedDb, 0.1f);
            }
        }
    }
}

TEST (VocalCleanup, TheLevelerPullsLoudPassagesTowardTheTargetAndNeverRaises)
{
    struct Case
    {
        float inputRmsDb, strength, expectedRmsDb;
    };

    // A sine's RMS is its peak over the square root of 2; -12 dB RMS with the
    // target at -18 and strength 0.6 loses 0.6 x 6 dB.
    const Case cases[] { { -12.0f, 0.6f, -15.6f }, { -12.0f, 1.0f, -18.0f }, { -24.0f, 0.6f, -24.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.inputRmsDb << " dB at strength " << c.strength);
        Cleanup rig (2);
        rig.cleanup.settings.update ([&] (auto& s) {
            s.levelStrength = c.strength;
            s.levelTargetDb = -18.0f;
            s.levelCeilingDb = 0.0f;
        });

        const auto amplitude = std::pow (10.0f, c.inputRmsDb / 20.0f) * std::sqrt (2.0f);
        juce::AudioBuffer<float> buffer (2, 48000);
        fillSine (buffer, 0, 440.0, rate, amplitude);
        fillSine (buffer, 1, 440.0, rate, amplitude);
        rig.run (buffer);

        EXPECT_NEAR (gainToDb (rms (buffer, 0, 38400, 9600)), c.expectedRmsDb, 0.3f);
    }
}

TEST (VocalCleanup, AFullScaleSineNeverPassesTheCeiling)
{
    for (const auto ceilingDb : { -1.0f, -6.0f })
    {
        SCOPED_TRACE (ceilingDb);
        Cleanup rig (2);
        rig.cleanup.settings.update ([ceilingDb] (auto& s) {
            s.levelStrength = 0.6f;
            s.levelCeilingDb = ceilingDb;
        });

        juce::AudioBuffer<float> buffer (2, 48000);
        fillSine (buffer, 0, 180.0, rate, 1.0f);
        fillSine (buffer, 1, 180.0, rate, 1.0f, 0, 1.0);
        rig.run (buffer);

        EXPECT_LE (peak (buffer), std::pow (10.0f, ceilingDb / 20.0f));
        EXPECT_GT (peak (buffer), 0.5f * std::pow (10.0f, ceilingDb / 20.0f));
    }
}

// Peaks above seven tenths of the ceiling are bent toward it along a tanh
// three tenths wide; lower ones pass as they are.
TEST (VocalCleanup, TheLevelerBendsOnlyPeaksAboveItsKnee)
{
    struct Case
    {
        float inputPeak, outputPeak; // shares of the ceiling
    };
    const Case cases[] { { 0.65f, 0.65f }, { 1.0f, 0.7f + 0.3f * std::tanh (1.0f) }, { 1.3f, 0.7f + 0.3f * std::tanh (2.0f) } };

    for (const auto& c : cases)
    {
        Cleanup rig (2);
        rig.cleanup.settings.update ([] (auto& s) { s.levelCeilingDb = -6.0f; });
        const auto ceiling = std::pow (10.0f, -6.0f / 20.0f);

        auto buffer = stereoSine (100.0, c.inputPeak * ceiling, 1.0);
        rig.run (buffer);
        EXPECT_NEAR (peak (buffer, 24000, 24000) / ceiling, c.outputPeak, 0.003f) << c.inputPeak << " of the ceiling";
    }
}

// The two channels share the floors and the gains, and each hop moves them
// with the first channel's frame and then the second's, whatever the host's
// block size: the same stereo track comes out the same, sample for sample.
TEST (VocalCleanup, StereoOutputDoesNotDependOnTheBlockSize)
{
    // A tone of its own in each channel over noise, both near the floor the
    // denoiser starts from, so its bins open, close and ramp between.
    juce::AudioBuffer<float> input (2, 24000), tones (2, 24000);
    fillNoise (input, 2.0e-5f, 3);
    fillSine (tones, 0, testBinHz, rate, 3.0e-6f);
    fillSine (tones, 1, 2.0 * testBinHz, rate, 2.0e-6f);
    for (int ch = 0; ch < 2; ++ch)
        input.addFrom (ch, 0, tones, ch, 0, input.getNumSamples());

    auto cleaned = [&] (int blockSize)
    {
        Cleanup rig;
        rig.cleanup.settings.update ([] (auto& s) { s.floorGain = 0.2f; });
        auto buffer = input;
        rig.run (buffer, blockSize);
        EXPECT_LT (rig.cleanup.binGain (100), 0.9f) << "a noise bin is turned down";
        return buffer;
    };

    const auto reference = cleaned (512);
    for (const auto blockSize : { 64, 333, 256 })
    {
        const auto other = cleaned (blockSize);
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (other.getSample (ch, i) - reference.getSample (ch, i)));

        EXPECT_EQ (worst, 0.0f) << "blocks of " << blockSize;
    }
}
