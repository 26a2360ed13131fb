#include "chain/LoudnessNormaliser.h"
#include "support/StageTestSignals.h"

#include "LoudnessMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quenta::test;

namespace
{
constexpr double rate = 48000.0;

LoudnessNormaliser::Settings settingsFor (float targetLufs, float maxGainDb, float ceiling = 0.95f)
{
    LoudnessNormaliser::Settings s;
    s.enabled = true;
    s.targetLufs = targetLufs;
    s.maxGain = std::pow (10.0f, maxGainDb / 20.0f);
    s.truePeakCeiling = ceiling;
    return s;
}

void run (LoudnessNormaliser& n, juce::AudioBuffer<float>& buffer, int blockSize = 512)
{
    processInBlocks (buffer, blockSize, [&] (const auto& block) { n.process (block); });
}

// The amplitude of a 1 kHz stereo tone that the normaliser's own meter reads
// at `lufs`: the reading of one tone, scaled (mean square goes with amplitude squared).
float toneAmplitudeFor (double lufs)
{
    LoudnessNormaliser meter;
    meter.settings.publish (settingsFor (-14.0f, 0.0f));
    meter.prepare (stageSpec (rate, 512, 2));
    auto probe = stereoSine (1000.0, 0.1f, 3.0);
    run (meter, probe);
    return 0.1f * (float) std::pow (10.0, (lufs - meter.masterLoudnessLufs.load()) / 20.0);
}

float rmsDb (const juce::AudioBuffer<float>& b, int start, int count)
{
    return gainToDb (rms (b, 0, start, count));
}
} // namespace

TEST (LoudnessNormaliser, MovesTheProgramHalfAUnitUnderTheTargetWithinItsLimits)
{
    struct Case
    {
        const char* name;
        double programLufs;
        float targetLufs, maxGainDb;
        float expectedGainDb;
    };
    const Case cases[] {
        { "quiet program raised", -20.0, -14.0f, 12.0f, 5.5f },
        { "held to the largest gain", -20.0, -14.0f, 3.0f, 3.0f },
        { "never more than +18 dB", -40.0, -14.0f, 18.0f, 18.0f },
        { "largest gain under +18 dB", -40.0, -14.0f, 12.0f, 12.0f },
        { "slightly loud program lowered", -12.0, -14.0f, 12.0f, -2.5f },
        { "10 LU too loud lowered by only 6 dB", -4.0, -14.0f, 12.0f, -6.0f },
        { "under -70 LUFS is silence, left alone", -75.0, -14.0f, 12.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        LoudnessNormaliser n;
        n.settings.publish (settingsFor (c.targetLufs, c.maxGainDb));
        n.prepare (stageSpec (rate, 512, 2));

        const auto input = stereoSine (1000.0, toneAmplitudeFor (c.programLufs), 16.0);
        auto output = input;
        run (n, output);

        // After 14 s the 2 s smoothing has settled; the output is the input
        // delayed by the look-ahead and gained.
        const int start = (int) (14.0 * rate), count = (int) rate;
        EXPECT_NEAR (n.masterLoudnessLufs.load(), c.programLufs, 0.05) << c.name;
        EXPECT_NEAR (rmsDb (output, start, count) - rmsDb (input, start, count), c.expectedGainDb, 0.05) << c.name;
        EXPECT_LE (peak (output), 0.95f) << c.name;
    }
}

TEST (LoudnessNormaliser, StartsFromThePlainLevelOfTheFirstBlocks)
{
    // The 400 ms measure starts from nothing, so without the estimate from
    // the first blocks a quiet program would ramp up over seconds.
    LoudnessNormaliser n;
    n.settings.publish (settingsFor (-14.0f, 18.0f));
    n.prepare (stageSpec (rate, 512, 2));

    auto first = stereoSine (1000.0, toneAmplitudeFor (-26.0), 0.02);
    run (n, first);
    EXPECT_FALSE (n.isPrimed());
    EXPECT_NEAR (gainToDb (n.getGain()), 11.5f, 2.0f);

    auto rest = stereoSine (1000.0, toneAmplitudeFor (-26.0), 16.0);
    run (n, rest);
    EXPECT_TRUE (n.isPrimed());
    EXPECT_NEAR (gainToDb (n.getGain()), 11.5f, 0.05f);
}

TEST (LoudnessNormaliser, NeverRaisesSilence)
{
    LoudnessNormaliser n;
    n.settings.publish (settingsFor (-14.0f, 18.0f));
    n.prepare (stageSpec (rate, 512, 2));

    juce::AudioBuffer<float> silence (2, (int) (3.0 * rate));
    silence.clear();
    run (n, silence);
    EXPECT_EQ (n.getGain(), 1.0f);
    EXPECT_EQ (peak (silence), 0.0f);
    EXPECT_LE (n.masterLoudnessLufs.load(), -70.0f);

    // A hiss at -80 LUFS stays as quiet as it came.
    auto hiss = stereoSine (1000.0, toneAmplitudeFor (-80.0), 6.0);
    const auto before = rmsDb (hiss, (int) (4.0 * rate), (int) rate);
    run (n, hiss);
    EXPECT_EQ (n.getGain(), 1.0f);
    EXPECT_NEAR (rmsDb (hiss, (int) (4.0 * rate), (int) rate), before, 0.01f);
}

TEST (LoudnessNormaliser, APauseHoldsTheGainWhereTheProgramLeftIt)
{
    // A host that stops its transport keeps calling with silence; the
    // program must come back at the level it left, raised or lowered.
    for (const double programLufs : { -10.0, -20.0 })
    {
        LoudnessNormaliser n;
        n.settings.publish (settingsFor (-14.0f, 12.0f));
        n.prepare (stageSpec (rate, 512, 2));

        auto program = stereoSine (1000.0, toneAmplitudeFor (programLufs), 8.0);
        run (n, program);
        const auto before = gainToDb (n.getGain());
        EXPECT_NEAR (before, -14.5 - programLufs, 0.2) << programLufs;

        juce::AudioBuffer<float> pause (2, (int) (3.0 * rate));
        pause.clear();
        run (n, pause);
        EXPECT_EQ (peak (pause, n.getLatencySamples()), 0.0f);
        EXPECT_LT (n.masterLoudnessLufs.load(), programLufs - 25.0) << "the readout hears the pause";
        EXPECT_NEAR (gainToDb (n.getGain()), before, 0.05f) << programLufs;

        auto again = stereoSine (1000.0, toneAmplitudeFor (programLufs), 1.0);
        run (n, again);
        EXPECT_NEAR (gainToDb (n.getGain()), before, 0.05f) << programLufs;
        EXPECT_NEAR (rmsDb (again, (int) (0.5 * rate), (int) (0.5 * rate)), rmsDb (program, (int) (7.0 * rate), (int) (0.5 * rate)), 0.05f)
            << programLufs;
    }
}

TEST (LoudnessNormaliser, FullScaleSquaresNeverExceedTheCeiling)
{
    struct Case
    {
        float ceiling, amplitude, targetLufs;
        int halfPeriod, blockSize;
    };
    const Case cases[] {
        { 0.95f, 1.0f, -14.0f, 40, 512 },
        { 0.95f, 1.0f, -14.0f, 3, 64 },
        { 0.891f, 1.0f, -8.0f, 24, 1 },
        { 0.5f, 1.0f, -14.0f, 7, 333 },
        { 0.891f, 0.03f, -6.0f, 11, 512 }, // raised by 18 dB into the ceiling
        { 0.0f, 1.0f, -14.0f, 40, 512 },   // a ceiling of -100 dB or less
    };

    for (const auto& c : cases)
    {
        LoudnessNormaliser n;
        n.settings.publish (settingsFor (c.targetLufs, 18.0f, c.ceiling));
        n.prepare (stageSpec (rate, c.blockSize, 2));

        juce::AudioBuffer<float> square (2, (int) (4.0 * rate));
        for (int i = 0; i < square.getNumSamples(); ++i)
        {
            const auto v = ((i / c.halfPeriod) % 2 == 0 ? 1.0f : -1.0f) * c.amplitude;
            square.setSample (0, i, v);
            square.setSample (1, i, -v);
        }
        run (n, square, c.blockSize);

        EXPECT_LE (peak (square), c.ceiling) << "ceiling " << c.ceiling << ", half period " << c.halfPeriod;
    }
}

TEST (LoudnessNormaliser, DelaysByExactlyItsLookAheadWhetherItGainsOrNot)
{
    struct Case
    {
        double sampleRate;
        int lookAhead;
    };

    for (const auto& c : { Case { 44100.0, 132 }, Case { 48000.0, 144 }, Case { 96000.0, 288 }, Case { 2000.0, 8 },
                           Case { 0.0, 132 } })
    {
        ASSERT_EQ (LoudnessNormaliser::lookAheadFor (c.sampleRate), c.lookAhead) << c.sampleRate;

        for (const bool gains : { true, false })
        {
            LoudnessNormaliser n;
            n.settings.publish (settingsFor (-14.0f, 0.0f));
            n.prepare (stageSpec (c.sampleRate, 64, 2));
            ASSERT_EQ (n.getLatencySamples(), c.lookAhead);

            // A quiet program under a unity largest gain passes exactly.
            juce::AudioBuffer<float> buffer (2, 1200);
            buffer.clear();
            buffer.setSample (0, 5, 0.25f);
            buffer.setSample (1, 9, -0.125f);
            processInBlocks (buffer, 64, [&] (const auto& block) {
                if (gains)
                    n.process (block);
                else
                    n.processDelayOnly (block);
            });

            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                ASSERT_EQ (buffer.getSample (0, i), i == c.lookAhead + 5 ? 0.25f : 0.0f) << c.sampleRate << " " << i;
                ASSERT_EQ (buffer.getSample (1, i), i == c.lookAhead + 9 ? -0.125f : 0.0f) << c.sampleRate << " " << i;
            }
        }
    }
}

TEST (LoudnessNormaliser, SwitchingToTheDelayAloneNeitherRepeatsNorDropsAudio)
{
    LoudnessNormaliser n;
    n.settings.publish (settingsFor (-14.0f, 0.0f));
    n.prepare (stageSpec (rate, 100, 2));

    juce::AudioBuffer<float> ramp (2, 3000);
    for (int i = 0; i < ramp.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            ramp.setSample (ch, i, 1.0e-5f * (float) i);
    auto output = ramp;

    int blockIndex = 0;
    processInBlocks (output, 100, [&] (const auto& block) {
        if (blockIndex++ % 3 == 1)
            n.processDelayOnly (block);
        else
            n.process (block);
    });

    const int lookAhead = n.getLatencySamples();
    for (int i = lookAhead; i < output.getNumSamples(); ++i)
        ASSERT_EQ (output.getSample (0, i), ramp.getSample (0, i - lookAhead)) << i;
}

TEST (LoudnessNormaliser, ItsWeightingReadsCloseToAStandardMeter)
{
    // The two-filter weighting approximates BS.1770 and the channels' powers
    // add as BS.1770 adds them, so on tones across the range and on noise the
    // reading stays within 0.3 LU of libebur128's (averaging the channels
    // instead read every stereo program here 3 LU low).
    struct Case
    {
        const char* name;
        std::function<float (int)> sample;
    };
    juce::Random random (3);
    float pink[3] {};
    const Case cases[] {
        { "1 kHz tone", [] (int i) { return 0.2f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate); } },
        { "120 Hz tone", [] (int i) { return 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 120.0 * i / rate); } },
        { "6 kHz tone", [] (int i) { return 0.1f * (float) std::sin (juce::MathConstants<double>::twoPi * 6000.0 * i / rate); } },
        { "pinkish noise", [&] (int) {
              // Three one-poles over white noise: close enough to pink for a meter.
              const auto w = random.nextFloat() * 2.0f - 1.0f;
              pink[0] = 0.997f * pink[0] + 0.029591f * w;
              pink[1] = 0.985f * pink[1] + 0.032534f * w;
              pink[2] = 0.950f * pink[2] + 0.048056f * w;
              return 1.5f * (pink[0] + pink[1] + pink[2] + 0.05f * w);
          } },
    };

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> program (2, (int) (8.0 * rate));
        for (int i = 0; i < program.getNumSamples(); ++i)
        {
            const auto v = c.sample (i);
            program.setSample (0, i, v);
            program.setSample (1, i, v);
        }
        const auto reference = measureLoudness (program, rate);
        ASSERT_TRUE (reference.valid);

        LoudnessNormaliser n;
        n.settings.publish (settingsFor (-14.0f, 0.0f));
        n.prepare (stageSpec (rate, 512, 2));
        run (n, program);
        EXPECT_NEAR (n.masterLoudnessLufs.load(), reference.integratedLufs, 0.3) << c.name;
    }
}

TEST (LoudnessNormaliser, RecoversFromANonFiniteSample)
{
    LoudnessNormaliser n;
    n.settings.publish (settingsFor (-14.0f, 12.0f));
    n.prepare (stageSpec (rate, 512, 2));

    auto program = stereoSine (1000.0, toneAmplitudeFor (-20.0), 16.0);
    program.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
    program.setSample (1, 2000, std::numeric_limits<float>::infinity());
    const auto input = program;
    run (n, program);

    const int start = (int) (14.0 * rate), count = (int) rate;
    EXPECT_TRUE (std::isfinite (n.masterLoudnessLufs.load()));
    EXPECT_NEAR (rmsDb (program, start, count) - rmsDb (input, start, count), 5.5f, 0.05f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 4000; i < program.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (program.getSample (ch, i))) << ch << ":" << i;
}

namespace
{
// Cymbal-like hits over a quiet low tone (the tone sets the loudness, the
// hits the peaks): white noise differenced and then averaged over two
// samples, which puts its energy in a band around a quarter of the sample
// rate (12 kHz), where a waveform's peaks fall between its samples; in
// bursts that die away within a tenth of a second, two a second, the two
// channels apart.
juce::AudioBuffer<float> cymbalBursts (double seconds, float level)
{
    juce::AudioBuffer<float> program (2, (int) (seconds * rate));
    juce::Random random (11);
    for (int ch = 0; ch < 2; ++ch)
    {
        float previousNoise = 0.0f, previousDifference = 0.0f;
        for (int i = 0; i < program.getNumSamples(); ++i)
        {
            const auto noise = random.nextFloat() * 2.0f - 1.0f;
            const auto difference = noise - previousNoise;
            const auto bright = 0.5f * (difference + previousDifference);
            previousNoise = noise;
            previousDifference = difference;
            const auto sinceHit = (i + ch * 1500) % (int) (rate / 2);
            const auto bed = 0.05f * (float) std::sin (juce::MathConstants<double>::twoPi * 200.0 * i / rate);
            program.setSample (ch, i, bed + level * bright * (float) std::exp (-30.0 * sinceHit / rate));
        }
    }
    return program;
}
} // namespace

TEST (LoudnessNormaliser, ABrightProgramStaysUnderTheCeilingAsATruePeak)
{
    // Hits bright enough that their peaks fall between samples, lifted
    // toward -14 LUFS into a -1 dBTP ceiling, or hot from the start (the
    // loudness gain may only take 6 dB off). A standard meter (libebur128,
    // four-times oversampling) must read the result at or under the
    // ceiling, after the first second's priming. (The sample clamp alone left
    // +1.4 to +3.1 dBTP here.)
    for (const auto level : { 0.3f, 1.0f, 3.0f })
    {
        LoudnessNormaliser n;
        n.settings.publish (settingsFor (-14.0f, 12.0f, std::pow (10.0f, -1.0f / 20.0f)));
        n.prepare (stageSpec (rate, 512, 2));
        auto program = cymbalBursts (10.0, level);
        const auto before = measureLoudness (program, rate);
        run (n, program);

        const auto after = measureLoudness (program, rate, (int) rate);
        ASSERT_TRUE (after.valid);
        EXPECT_GT (before.truePeakDbtp, before.samplePeakDbfs + 0.5) << "the peaks lie between the samples";
        EXPECT_LE (after.truePeakDbtp, -1.0) << "level " << level << ", sample peak " << after.samplePeakDbfs;
    }
}

TEST (LoudnessNormaliser, ThePeakGainIsDownBeforeTheHitAndRecoversOverATenthOfASecond)
{
    // A quiet tone with one loud hit: the hit comes out at the ceiling, the
    // tone before it is already turned down by the time the hit arrives (the
    // gain acts ahead of the audio), and after the hit the tone comes back
    // over the release, neither at once nor held.
    LoudnessNormaliser n;
    n.settings.publish (settingsFor (-14.0f, 0.0f, 0.5f));
    n.prepare (stageSpec (rate, 256, 2));
    const int lookAhead = n.getLatencySamples();

    const int hitAt = (int) rate;
    auto program = stereoSine (1000.0, 0.05f, 2.0);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = hitAt; i < hitAt + 48; ++i)
            program.setSample (ch, i, 1.0f);
    const auto input = program;
    run (n, program, 256);

    // The tone's gain at an output sample, measured over its own cycle.
    const auto gainAround = [&] (int outputSample) {
        const int from = outputSample - 24, to = outputSample + 24;
        return rms (program, 0, from, to - from) / rms (input, 0, from - lookAhead, to - from);
    };

    // The hit comes out under the ceiling by the overshoot of its square
    // edges between samples (about 9 %), with no sample clamped at the ceiling.
    float hitPeak = 0.0f;
    for (int i = hitAt + lookAhead; i < hitAt + lookAhead + 48; ++i)
        hitPeak = std::max (hitPeak, std::abs (program.getSample (0, i)));
    EXPECT_LT (hitPeak, 0.47f);
    EXPECT_GT (hitPeak, 0.42f);

    // Far before the hit the tone passes at unity; just before it, the gain
    // is already near the hit's.
    EXPECT_NEAR (gainAround (hitAt + lookAhead - (int) (0.1 * rate)), 1.0f, 1.0e-3f);
    EXPECT_LT (gainAround (hitAt + lookAhead - 24), 0.75f);

    // 50 ms after the hit it is still well down; 400 ms after, back.
    EXPECT_LT (gainAround (hitAt + lookAhead + 48 + (int) (0.05 * rate)), 0.8f);
    EXPECT_NEAR (gainAround (hitAt + lookAhead + 48 + (int) (0.4 * rate)), 1.0f, 0.02f);
}
