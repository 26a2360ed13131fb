#include "chain/LiveShifter.h"
#include "chain/LiveShifterOverStretcher.h"
#include "chain/PitchCorrector.h"
#include "support/AllocationCounter.h"
#include "support/DelayOnlyShifter.h"
#include "support/StageTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace quenta::test;

namespace
{
constexpr double rate = 48000.0;

double noteHz (int midiNote)
{
    return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
}

// Every bit of a major scale on `tonic`.
int majorMask (int tonic)
{
    int mask = 0;
    for (const auto step : { 0, 2, 4, 5, 7, 9, 11 })
        mask |= 1 << ((tonic + step) % 12);
    return mask;
}

// A corrector prepared with delay-only shifters (block 256, delay 100) and
// the detection of the gentle mode: the whole ring, every 512 samples, no
// smoothing.
struct FakeCorrector
{
    explicit FakeCorrector (int maxBlock = 512, int channels = 2)
    {
        corrector.setShifterFactory (DelayOnlyShifter::factory (probe));
        corrector.prepare (stageSpec (rate, maxBlock, channels));
        corrector.warmUp();
    }

    // `window` 0: the whole ring; `hop` as the mode detects.
    void set (int keyMask, float humanize = 0.0f, float smoothing = 0.0f, int window = 0, int hop = 512)
    {
        corrector.settings.update ([&] (auto& s) {
            s.window = window > 0 ? window : corrector.getRingSize();
            s.hop = hop;
            s.keyMask = keyMask;
            s.humanize = humanize;
            s.smoothing = smoothing;
        });
    }

    void run (juce::AudioBuffer<float>& buffer, int blockSize)
    {
        processInBlocks (buffer, blockSize, [this] (const auto& block) { corrector.process (block); });
    }

    ShifterProbe probe;
    PitchCorrector corrector;
};

// A low voice's buzz: twelve harmonics, the second and third louder than
// the fundamental, as a chest voice's often are.
juce::AudioBuffer<float> voice (double hz, int samples)
{
    static constexpr float harmonics[] { 0.5f, 1.0f, 0.8f, 0.5f, 0.4f, 0.3f, 0.25f, 0.2f, 0.15f, 0.1f, 0.08f, 0.05f };
    juce::AudioBuffer<float> buffer (2, samples);
    for (int i = 0; i < samples; ++i)
    {
        double sum = 0.0;
        for (int k = 0; k < 12; ++k)
            sum += harmonics[k] * std::sin (juce::MathConstants<double>::twoPi * hz * (k + 1) * i / rate + 0.7 * k);
        buffer.setSample (0, i, (float) (0.1 * sum));
        buffer.setSample (1, i, (float) (0.1 * sum));
    }
    return buffer;
}

juce::AudioBuffer<float> sine (double hz, int samples, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> buffer (2, samples);
    fillSine (buffer, 0, hz, rate, amplitude);
    fillSine (buffer, 1, hz, rate, amplitude);
    return buffer;
}
// 100 ms on, 100 ms off: a voice-like tone (twelve falling harmonics of
// 300 Hz) or white noise.
std::vector<float> gatedBursts (bool tone, int samples)
{
    std::vector<float> x ((size_t) samples, 0.0f);
    juce::Random random (7);
    for (int i = 0; i < samples; ++i)
    {
        if ((i / 4800) % 2 == 0)
            continue;
        double sum = 0.0;
        for (int k = 1; k <= 12 && tone; ++k)
            sum += std::sin (juce::MathConstants<double>::twoPi * 300.0 * k * i / rate + 0.7 * k) / k;
        x[(size_t) i] = tone ? (float) (0.15 * sum) : 0.3f * (random.nextFloat() * 2.0f - 1.0f);
    }
    return x;
}

// A sung line, made as it is sung: phrases of notes a little off their pitch,
// gliding from one to the next with a vibrato, and a breath between phrases,
// where the corrector lets go. Notes come from an A minor scale, each held
// for 250 to 600 ms and sung up to 45 cents sharp or flat.
class SungLine
{
public:
    float next()
    {
        if (--noteLeft <= 0)
            startNote();
        hz += (aim - hz) * glide;
        vibratoPhase += juce::MathConstants<double>::twoPi * 5.5 / rate;
        const auto f = hz * std::exp2 (0.3 / 12.0 * std::sin (vibratoPhase));
        phase = std::fmod (phase + juce::MathConstants<double>::twoPi * f / rate, 1.0e6);

        const auto inPhrase = (double) (phrasePosition++ % phraseLength);
        const auto sung = phraseLength - (int) (0.6 * rate);
        const auto envelope = inPhrase < sung ? std::min ({ 1.0, inPhrase / (0.03 * rate), (sung - inPhrase) / (0.08 * rate) }) : 0.0;

        double sum = 0.0;
        for (int k = 1; k <= 10; ++k)
            sum += std::sin (k * phase + 0.7 * k) / k;
        return (float) (0.2 * envelope * sum);
    }

private:
    void startNote()
    {
        static constexpr int scale[] { -12, -10, -9, -7, -5, -4, -2, 0, 2, 3, 5, 7 };
        noteLeft = (int) (rate * (0.25 + 0.35 * random()));
        const auto cents = 90.0 * random() - 45.0;
        aim = 220.0 * std::exp2 ((scale[(int) (random() * 12.0) % 12] + cents / 100.0) / 12.0);
    }

    double random()
    {
        seed = seed * 1664525u + 1013904223u;
        return (double) (seed >> 8) / 16777216.0;
    }

    uint32_t seed = 12345;
    double hz = 220.0, aim = 220.0, phase = 0.0, vibratoPhase = 0.0;
    const double glide = 1.0 - std::exp (-1.0 / (0.02 * rate));
    int noteLeft = 0;
    long long phrasePosition = 0;
    const int phraseLength = (int) (4.6 * rate);
};

void expectPassesUnchanged (PitchCorrector& corrector)
{
    auto buffer = sine (226.0, 2048);
    const auto original = sine (226.0, 2048);
    processInBlocks (buffer, 512, [&] (const auto& block) { corrector.process (block); });
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        ASSERT_EQ (buffer.getSample (0, i), original.getSample (0, i));
}
} // namespace

// The ratio to the nearest allowed note, for the voice and key of each row,
// held steady at every detection once the window is full.
TEST (PitchCorrector, DetectsThePitchAndAimsAtTheNearestNoteOfTheKey)
{
    struct Case
    {
        const char* name;
        double hz;
        int keyMask;
        float humanize;
        double expectedRatio;
        int window = 0; // the whole ring
        bool buzz = false;
    };

    // Auto Tune's detection: 15 ms windows every 128 samples.
    constexpr int hard = 720;

    const Case cases[] {
        { "A3 is a note", 220.0, 0, 0.0f, 1.0 },
        { "226 Hz goes down to A3", 226.0, 0, 0.0f, 220.0 / 226.0 },
        { "every note set counts as no key", 226.0, 4095, 0.0f, 220.0 / 226.0 },
        { "C sharp in C major moves up to D", noteHz (61), majorMask (0), 0.0f, noteHz (62) / noteHz (61) },
        { "A sharp in C major moves up to B", noteHz (58), majorMask (0), 0.0f, noteHz (59) / noteHz (58) },
        { "with only C allowed, C sharp moves down to C", noteHz (61), 1, 0.0f, noteHz (60) / noteHz (61) },
        { "with only C allowed, F sharp goes up to the next C", noteHz (66), 1, 0.0f, noteHz (72) / noteHz (66) },
        { "humanize 1 withholds everything", 226.0, 0, 1.0f, 1.0 },
        { "humanize 0.5 withholds half", 226.0, 0, 0.5f, 1.0 + 0.5 * (220.0 / 226.0 - 1.0) },
        // A low voice: the lobe around lag 0 must not pass for its period.
        { "100 Hz goes to G2", 100.0, 0, 0.0f, noteHz (43) / 100.0 },
        { "82 Hz goes to E2", 82.0, 0, 0.0f, noteHz (40) / 82.0 },
        { "1000 Hz goes to B5", 1000.0, 0, 0.0f, noteHz (83) / 1000.0 },
        // Outside the voice range nothing is corrected, rather than a
        // multiple of the period or the edge of the range passing for it.
        { "60 Hz is below the range", 60.0, 0, 0.0f, 1.0 },
        { "1050 Hz is above the range", 1050.0, 0, 0.0f, 1.0 },
        { "1300 Hz is above the range", 1300.0, 0, 0.0f, 1.0 },
        // Auto Tune's short window holds few periods of a low voice: the
        // largest plain correlation then sits at a lag the overlap favours,
        // not at the period.
        { "hard: 226 Hz goes down to A3", 226.0, 0, 0.0f, 220.0 / 226.0, hard },
        { "hard: G2 in G major stays", noteHz (43), majorMask (7), 0.0f, 1.0, hard },
        { "hard: 95 Hz goes to F sharp 2", 95.0, 0, 0.0f, noteHz (42) / 95.0, hard },
        { "hard: a buzzing G2 in G major stays", noteHz (43), majorMask (7), 0.0f, 1.0, hard, true },
        { "hard: a buzzing 95 Hz goes to F sharp 2", 95.0, 0, 0.0f, noteHz (42) / 95.0, hard, true },
        { "hard: a buzzing 82 Hz goes to E2", 82.0, 0, 0.0f, noteHz (40) / 82.0, hard, true },
        { "hard: a buzzing 226 Hz goes down to A3", 226.0, 0, 0.0f, 220.0 / 226.0, hard, true },
        { "a buzzing 95 Hz goes to F sharp 2", 95.0, 0, 0.0f, noteHz (42) / 95.0, 0, true },
        { "hard: 1000 Hz goes to B5", 1000.0, 0, 0.0f, noteHz (83) / 1000.0, hard },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeCorrector fake;
        fake.set (c.keyMask, c.humanize, 0.0f, c.window, c.window > 0 ? 128 : 512);
        auto buffer = c.buzz ? voice (c.hz, 24000) : sine (c.hz, 24000);

        auto lowest = 10.0f, highest = 0.0f;
        int block = 0;
        processInBlocks (buffer, 512, [&] (const auto& b) {
            fake.corrector.process (b);
            if (++block * 512 > 4096)
            {
                lowest = std::min (lowest, fake.corrector.getTargetRatio());
                highest = std::max (highest, fake.corrector.getTargetRatio());
            }
        });

        // Within a fifth of a cent.
        EXPECT_NEAR (lowest, c.expectedRatio, 1.2e-4);
        EXPECT_NEAR (highest, c.expectedRatio, 1.2e-4);
        EXPECT_NEAR (fake.probe.lastScale, fake.corrector.getTargetRatio(), 1.0e-6);
    }
}

TEST (PitchCorrector, SilenceAndNoiseWithoutAPeriodPassAtTheirOwnPitch)
{
    FakeCorrector fake;
    fake.set (0);

    // Silence first, then a lone click: neither has a period.
    juce::AudioBuffer<float> buffer (2, 24000);
    buffer.clear();
    fake.run (buffer, 512);
    EXPECT_EQ (fake.corrector.getTargetRatio(), 1.0f);

    buffer.clear();
    buffer.setSample (0, 23800, 1.0f);
    buffer.setSample (1, 23800, 1.0f);
    fake.run (buffer, 512);
    EXPECT_EQ (fake.corrector.getTargetRatio(), 1.0f);
}

TEST (PitchCorrector, SmoothingGlidesTowardTheTarget)
{
    FakeCorrector fake;
    const auto smoothing = (float) std::exp (-1.0 / (0.08 * rate));
    fake.set (0, 0.0f, smoothing);

    // The first detection comes 512 samples in: 512 samples later the ratio
    // has moved a little over a tenth of the way (80 ms time constant).
    auto buffer = sine (226.0, 1024);
    fake.run (buffer, 512);
    const auto target = fake.corrector.getTargetRatio();
    ASSERT_NEAR (target, 220.0 / 226.0, 1.0e-4);
    const auto moved = (1.0f - fake.corrector.getCurrentRatio()) / (1.0f - target);
    EXPECT_NEAR (moved, 1.0 - std::pow (smoothing, 512.0), 0.01);

    // A second later it has arrived.
    auto rest = sine (226.0, 48000);
    fake.run (rest, 512);
    EXPECT_NEAR (fake.corrector.getCurrentRatio(), target, 1.0e-4);
}

// The delay is the shifter's start delay plus one of its blocks, to the
// sample, whatever the host's blocks: smaller than the shifter's, not
// dividing it, or larger than the corrector was prepared for.
TEST (PitchCorrector, DelaysByTheShifterLatencyForEveryHostBlock)
{
    for (const auto hostBlock : { 1, 64, 100, 256, 512, 3000 })
    {
        SCOPED_TRACE (hostBlock);
        FakeCorrector fake;
        fake.set (0);
        ASSERT_EQ (fake.corrector.getShifterLatency(), 100 + 256);

        juce::AudioBuffer<float> buffer (2, 8192);
        buffer.clear();
        buffer.setSample (0, 1000, 1.0f);
        buffer.setSample (1, 1000, -1.0f);
        fake.run (buffer, hostBlock);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const bool impulse = i == 1000 + 356;
            ASSERT_EQ (buffer.getSample (0, i), impulse ? 1.0f : 0.0f) << "sample " << i;
            ASSERT_EQ (buffer.getSample (1, i), impulse ? -1.0f : 0.0f) << "sample " << i;
        }
    }
}

TEST (PitchCorrector, AMonoBlockKeepsTheOtherShifterChannelInStep)
{
    FakeCorrector fake;
    fake.set (0);

    juce::AudioBuffer<float> mono (1, 4096);
    mono.clear();
    mono.setSample (0, 10, 1.0f);
    fake.run (mono, 300);
    EXPECT_EQ (mono.getSample (0, 10 + 356), 1.0f);

    // Back to stereo: both channels still come out on time.
    auto stereo = sine (300.0, 4096);
    const auto original = sine (300.0, 4096);
    fake.run (stereo, 512);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_FLOAT_EQ (stereo.getSample (ch, 3000), original.getSample (ch, 3000 - 356));
}

// A mono track reaches the strip as two equal channels: one is shifted and
// both come out alike, on time.
TEST (PitchCorrector, AMonoTrackIsShiftedOnceForBothChannels)
{
    ShifterProbe probe;
    PitchCorrector corrector;
    corrector.setShifterFactory (DelayOnlyShifter::factory (probe));
    corrector.prepare (stageSpec (rate, 512, 2), 1);
    corrector.warmUp();
    EXPECT_EQ (probe.channels, 1);

    auto buffer = sine (300.0, 4096);
    const auto original = sine (300.0, 4096);
    processInBlocks (buffer, 512, [&] (const auto& block) { corrector.process (block); });
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 356; i < 4096; i += 97)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (0, i - 356)) << ch << ":" << i;
}

TEST (PitchCorrector, HandsTheFormantOptionToTheShifterBeforeItsNextBlock)
{
    FakeCorrector fake;
    fake.set (0);
    EXPECT_EQ (fake.probe.options, LiveShifter::formantPreserved);

    fake.corrector.settings.update ([] (auto& s) { s.formantOption = LiveShifter::formantShifted; });
    EXPECT_EQ (fake.probe.formantCalls, 0);

    auto buffer = sine (220.0, 512);
    fake.run (buffer, 512);
    EXPECT_EQ (fake.probe.formantCalls, 1);
    EXPECT_EQ (fake.probe.lastFormantOption, LiveShifter::formantShifted);

    // Unchanged, it is not set again.
    fake.run (buffer, 512);
    EXPECT_EQ (fake.probe.formantCalls, 1);
}

TEST (PitchCorrector, WithoutAShifterTheBlockPassesUnchanged)
{
    PitchCorrector corrector;
    corrector.setShifterFactory ([] (int, int, int) { return std::unique_ptr<LiveShifter>(); });
    corrector.prepare (stageSpec (rate, 512, 2));
    corrector.warmUp();

    EXPECT_FALSE (corrector.hasShifter());
    EXPECT_EQ (corrector.getShifterLatency(), 0);
    expectPassesUnchanged (corrector);
}

TEST (PitchCorrector, EachPrepareBuildsANewShifterForTheFormat)
{
    ShifterProbe probe;
    PitchCorrector corrector;
    corrector.setShifterFactory (DelayOnlyShifter::factory (probe, 128, 40));
    corrector.prepare (stageSpec (44100.0, 256, 1));
    corrector.warmUp();
    corrector.prepare (stageSpec (96000.0, 256, 2));

    EXPECT_EQ (probe.made, 2);
    EXPECT_EQ (probe.sampleRate, 96000);
    EXPECT_EQ (probe.channels, 2);
    EXPECT_EQ (probe.lastScale, 1.0);
    EXPECT_EQ (corrector.getRingSize(), 4096);

    // The new shifter starts cold.
    EXPECT_FALSE (corrector.isWarm());
    corrector.warmUp();
    EXPECT_EQ (corrector.getShifterLatency(), 40 + 128);
}

// Until its shifter is warm the corrector neither runs it nor delays, and
// says so in its latency; it warms the shifter once, however often asked.
TEST (PitchCorrector, AColdShifterIsNeverRunAndAWarmUpHappensOnce)
{
    ShifterProbe probe;
    PitchCorrector corrector;
    corrector.setShifterFactory (DelayOnlyShifter::factory (probe));
    corrector.prepare (stageSpec (rate, 512, 2));
    EXPECT_EQ (corrector.getShifterLatency(), 0);
    expectPassesUnchanged (corrector);
    EXPECT_EQ (probe.shifts, 0);

    corrector.warmUp();
    corrector.warmUp();
    EXPECT_EQ (probe.warmUps, 1);
    EXPECT_EQ (corrector.getShifterLatency(), 100 + 256);
    auto buffer = sine (226.0, 2048);
    processInBlocks (buffer, 512, [&] (const auto& block) { corrector.process (block); });
    EXPECT_GT (probe.shifts, 0);
}

// The library's shifter as this build links it.
TEST (PitchCorrectorWithRubberBand, AnImpulseComesOutAtTheReportedLatency)
{
    PitchCorrector corrector;
    corrector.prepare (stageSpec (rate, 512, 2));
    corrector.warmUp();
    ASSERT_TRUE (corrector.hasShifter()) << liveShifterImplementation();
    const auto latency = corrector.getShifterLatency();
    ASSERT_GT (latency, 0);

    juce::AudioBuffer<float> buffer (2, latency + 24000);
    buffer.clear();
    const int at = 12000;
    buffer.setSample (0, at, 1.0f);
    buffer.setSample (1, at, 1.0f);
    processInBlocks (buffer, 512, [&] (const auto& block) { corrector.process (block); });

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto loudest = peakIndex (buffer, ch);
        EXPECT_EQ (loudest, at + latency) << "channel " << ch;
        EXPECT_GT (std::abs (buffer.getSample (ch, loudest)), 0.5f);
    }
}

// Away from scale 1 the library's stretcher puts out the sound later the
// lower the scale (some 20 ms at an octave down) and earlier the higher; the
// shifter makes up the difference, so what it shifts leaves on its start
// delay whatever the scale. Timed by the bursts' loudness, with the scale
// held from the first block on. Within a fourth of scale 1, where a voice's
// corrections lie, the timing holds to 1 ms; further out the stretcher
// smears a burst over up to 20 ms, and where that smear is centred differs
// from tone to noise and from burst to burst by a millisecond or two.
TEST (PitchCorrectorWithRubberBand, TheShiftedSoundLeavesOnTheStartDelayAtEveryScale)
{
    const int oneMs = (int) rate / 1000;
    struct Case
    {
        double scale;
        int formant;
        int tolerance;
    };
    const Case cases[] {
        { 0.5, LiveShifter::formantPreserved, 2 * oneMs },    { 0.7071, LiveShifter::formantPreserved, oneMs },
        { 0.8909, LiveShifter::formantPreserved, oneMs },     { 0.9439, LiveShifter::formantPreserved, oneMs },
        { 0.99, LiveShifter::formantPreserved, oneMs },       { 1.0, LiveShifter::formantPreserved, oneMs },
        { 1.0595, LiveShifter::formantPreserved, oneMs },     { 1.122, LiveShifter::formantPreserved, oneMs },
        { 1.4142, LiveShifter::formantPreserved, 2 * oneMs },     { 2.0, LiveShifter::formantPreserved, 2 * oneMs },
        { 0.9439, LiveShifter::formantShifted, oneMs },       { 1.0595, LiveShifter::formantShifted, oneMs },
    };
    const int length = 3 * (int) rate;

    for (const auto tone : { true, false })
    {
        const auto input = gatedBursts (tone, length);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << (tone ? "tone" : "noise") << " at scale " << c.scale
                                             << (c.formant == LiveShifter::formantShifted ? ", formants shifted" : ""));
            auto shifter = makeLiveShifter ((int) rate, 1, LiveShifter::formantPreserved);
            ASSERT_NE (shifter, nullptr);
            shifter->warmUp();
            shifter->setFormantOption (c.formant);
            shifter->setPitchScale (c.scale);

            std::vector<float> output ((size_t) length, 0.0f);
            const auto block = shifter->getBlockSize();
            for (int start = 0; start + block <= length; start += block)
            {
                const float* in = input.data() + start;
                float* out = output.data() + start;
                shifter->shift (&in, &out);
            }

            const auto delay = shifter->getStartDelay();
            const auto measured = envelopeDelay (input.data(), output.data(), length, (int) rate / 2, delay);
            EXPECT_NEAR (measured, delay, c.tolerance);
        }
    }
}

// Auto Tune jumps from scale to scale, across 1 and onto it, and the gentle
// mode glides; neither may click, over long enough for the shifter to make
// up what its stretcher loses a few times. A click shows as a step in the wave's
// slope far beyond what a 300 Hz sine moved by a few semitones has.
TEST (PitchCorrectorWithRubberBand, AShifterThatJumpsOrGlidesBetweenScalesNeverClicks)
{
    auto shifter = makeLiveShifter ((int) rate, 1, LiveShifter::formantPreserved);
    ASSERT_NE (shifter, nullptr);
    shifter->warmUp();

    const int length = 40 * (int) rate;
    const auto block = shifter->getBlockSize();
    std::vector<float> input ((size_t) length), output ((size_t) length, 0.0f);
    for (int i = 0; i < length; ++i)
        input[(size_t) i] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 300.0 * i / rate);

    const double jumps[] { 0.94, 1.0, 1.06, 1.0, 0.89, 1.12 };
    for (int start = 0; start + block <= length; start += block)
    {
        const auto second = start / (int) rate;
        const auto scale = second % 2 == 0 ? jumps[(start / 2400) % 6] : std::exp2 (0.15 * std::sin (start * 2.0e-4));
        shifter->setPitchScale (scale);
        const float* in = input.data() + start;
        float* out = output.data() + start;
        shifter->shift (&in, &out);
    }

    // The sine's own second difference, at the highest pitch it is moved to.
    const auto smooth = 0.5 * std::pow (juce::MathConstants<double>::twoPi * 300.0 * 1.12 / rate, 2.0);
    double largest = 0.0;
    for (int i = shifter->getStartDelay() + block; i + 1 < length; ++i)
        largest = std::max (largest, (double) std::abs (output[(size_t) i + 1] - 2.0f * output[(size_t) i] + output[(size_t) i - 1]));
    EXPECT_LT (largest, 5.0 * smooth);

    // Long enough that the adapter over the stretcher makes up lost frames a
    // few times, which must not click either.
    if (auto* adapter = dynamic_cast<LiveShifterOverStretcher*> (shifter.get()))
        EXPECT_GT (adapter->getBalance().corrections, 0);
}

// The corrector as the two modes run it, on a 226 Hz voice that it moves to
// 220 Hz and whose loudness steps every 100 ms (never to silence, so that
// the correction holds): the steps come out on the reported latency.
TEST (PitchCorrectorWithRubberBand, ACorrectedVoiceComesOutOnTheReportedLatencyInBothModes)
{
    for (const auto autoTune : { false, true })
    {
        SCOPED_TRACE (autoTune ? "Auto Tune" : "gentle");
        PitchCorrector corrector;
        corrector.prepare (stageSpec (rate, 512, 2));
        corrector.warmUp();
        ASSERT_TRUE (corrector.hasShifter());
        corrector.settings.update ([&] (auto& s) {
            s.window = autoTune ? 720 : corrector.getRingSize();
            s.hop = autoTune ? 128 : 512;
            s.smoothing = autoTune ? 0.0f : (float) std::exp (-1.0 / (0.04 * rate));
            s.formantOption = autoTune ? LiveShifter::formantShifted : LiveShifter::formantPreserved;
        });

        const int length = 3 * (int) rate;
        auto buffer = sine (226.0, length);
        for (int i = 0; i < length; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, buffer.getSample (ch, i) * ((i / 4800) % 2 == 0 ? 0.25f : 1.0f));
        const auto input = buffer;
        processInBlocks (buffer, 512, [&] (const auto& block) { corrector.process (block); });

        EXPECT_NEAR (corrector.getTargetRatio(), 220.0 / 226.0, 0.002);
        const auto latency = corrector.getShifterLatency();
        EXPECT_NEAR (envelopeDelay (input.getReadPointer (0), buffer.getReadPointer (0), length, (int) rate / 2, latency),
                     latency, (int) rate / 1000);
    }
}

TEST (PitchCorrectorWithRubberBand, A226HzVoiceComesOutAt220Hz)
{
    PitchCorrector corrector;
    corrector.prepare (stageSpec (rate, 512, 2));
    corrector.warmUp();
    ASSERT_TRUE (corrector.hasShifter());
    corrector.settings.update ([&] (auto& s) { s.window = corrector.getRingSize(); });

    const int length = 3 * (int) rate;
    auto buffer = sine (226.0, length);
    processInBlocks (buffer, 512, [&] (const auto& block) { corrector.process (block); });

    // The pitch over the last second, from its upward zero crossings with the
    // crossing points interpolated.
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* x = buffer.getReadPointer (ch);
        double first = -1.0, last = -1.0;
        int crossings = 0;
        for (int i = length - (int) rate; i < length; ++i)
        {
            if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            {
                const auto t = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
                if (first < 0.0)
                    first = t;
                else
                    ++crossings;
                last = t;
            }
        }

        ASSERT_GT (crossings, 100);
        EXPECT_NEAR (crossings * rate / (last - first), 220.0, 1.0) << "channel " << ch;
    }
}

// The first shifter of a format measures its delay; the next ones take that
// figure and skip the measuring. Both start from the same state, so they
// sound the same to the bit whichever of a session's tracks happened to
// measure, and both come out on time.
TEST (PitchCorrectorWithRubberBand, AShifterThatReusesTheMeasuredDelaySoundsTheSame)
{
    // A rate no other test of this process uses, so the first one measures.
    const double ownRate = 37800.0;
    const int length = 2 * (int) ownRate;
    std::vector<juce::AudioBuffer<float>> outputs;
    std::vector<int> latencies;

    for (int take = 0; take < 2; ++take)
    {
        PitchCorrector corrector;
        corrector.prepare (stageSpec (ownRate, 512, 2));
        corrector.warmUp();
        ASSERT_TRUE (corrector.isWarm());
        corrector.settings.update ([&] (auto& s) { s.window = corrector.getRingSize(); s.keyMask = majorMask (0); });
        latencies.push_back (corrector.getShifterLatency());

        // A voice that glides across a semitone, with a click to time.
        juce::AudioBuffer<float> buffer (2, length);
        double phase = 0.0;
        for (int i = 0; i < length; ++i)
        {
            phase += 2.0 * juce::MathConstants<double>::pi * (300.0 + 20.0 * i / length) / ownRate;
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.3f * (float) std::sin (phase) + (i == length / 2 ? 0.9f : 0.0f));
        }
        processInBlocks (buffer, 512, [&] (const auto& block) { corrector.process (block); });
        outputs.push_back (buffer);
    }

    EXPECT_EQ (latencies[0], latencies[1]);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            ASSERT_EQ (outputs[0].getSample (ch, i), outputs[1].getSample (ch, i)) << ch << ":" << i;
}

// Minutes of a moving voice, in both modes: the stretcher behind the shifter
// loses a few frames a second as the correction moves, which over a take of
// ten minutes once drained its queue, so the voice crept ahead of its delay
// and then fell silent. The shifter keeps what the stretcher was fed and
// handed back in balance: the count never strays by more than half a millisecond,
// no frame is played as silence, and the voice leaves on the reported latency
// at the start of the take and at its end.
TEST (PitchCorrectorWithRubberBand, ALongTakeOfAMovingVoiceKeepsItsBalanceAndItsDelay)
{
    const int oneMs = (int) rate / 1000, blockSize = 512;
    const int length = 150 * (int) rate / blockSize * blockSize, window = 10 * (int) rate;
    const int early = 5 * (int) rate, late = length - window;

    for (const auto autoTune : { true, false })
    {
        SCOPED_TRACE (autoTune ? "Auto Tune" : "gentle");
        LiveShifterOverStretcher* shifter = nullptr;
        PitchCorrector corrector;
        corrector.setShifterFactory ([&shifter] (int sampleRate, int channels, int options) {
            auto made = std::make_unique<LiveShifterOverStretcher> (sampleRate, channels, options);
            shifter = made.get();
            return std::unique_ptr<LiveShifter> (std::move (made));
        });
        corrector.prepare (stageSpec (rate, blockSize, 1));
        corrector.warmUp();
        ASSERT_NE (shifter, nullptr);
        corrector.settings.update ([&] (auto& s) {
            s.window = autoTune ? 720 : corrector.getRingSize();
            s.hop = autoTune ? 128 : 512;
            s.smoothing = autoTune ? 0.0f : (float) std::exp (-1.0 / (0.04 * rate));
            s.keyMask = majorMask (0);
        });
        const auto latency = corrector.getShifterLatency();

        SungLine line;
        std::vector<float> input ((size_t) length), output ((size_t) length);
        juce::AudioBuffer<float> buffer (1, blockSize);
        double worstDrift = 0.0;
        std::uint64_t allocations = 0;
        {
            // Making up lost frames reconfigures the stretcher on the render thread.
            AllocationCounter::Scope scope;
            for (int start = 0; start < length; start += blockSize)
            {
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (0, i, input[(size_t) (start + i)] = line.next());
                corrector.process (juce::dsp::AudioBlock<float> (buffer));
                std::copy_n (buffer.getReadPointer (0), blockSize, output.begin() + start);
                worstDrift = std::max (worstDrift, std::abs (shifter->getBalance().drift));
            }
            allocations = scope.allocations();
        }

        const auto balance = shifter->getBalance();
        EXPECT_EQ (allocations, 0u);
        EXPECT_GT (balance.corrections, 0) << "the voice should have moved the stretcher off its balance";
        EXPECT_LE (worstDrift, oneMs / 2);
        EXPECT_EQ (balance.silenced, 0);

        for (const auto from : { early, late })
        {
            SCOPED_TRACE (testing::Message() << "from " << from / (int) rate << " s");
            const auto measured = envelopeDelay (input.data() + from, output.data() + from, window, 0, latency, 5 * oneMs);
            EXPECT_NEAR (measured, latency, oneMs);
        }
    }
}

// Every rate a host may run at: the stretcher's engine holds more the higher
// the rate (from 144 kHz up more than the warm-up once fed, which crashed),
// and above 192 kHz it refuses the rate, so the voice is shifted at half of
// it. At each, an impulse comes out on the reported latency and a 226 Hz
// voice comes out at 220 Hz.
TEST (PitchCorrectorWithRubberBand, EveryRateCorrectsTheVoiceOnTheReportedLatency)
{
    struct Case
    {
        int rate, divisor;
    };
    const Case cases[] { { 44100, 1 }, { 96000, 1 }, { 176400, 1 }, { 192000, 1 }, { 352800, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz");
        const auto hz = (double) c.rate;
        PitchCorrector corrector;
        corrector.prepare (stageSpec (hz, 512, 2));
        corrector.warmUp();
        ASSERT_TRUE (corrector.hasShifter());
        EXPECT_EQ (corrector.getShifterRateDivisor(), c.divisor);
        const auto latency = corrector.getShifterLatency();
        ASSERT_GT (latency, 0);

        // The impulse first, with the voice's settings: silence around it
        // leaves the ratio at 1.
        corrector.settings.update ([&] (auto& s) { s.window = corrector.getRingSize(); });
        const int at = c.rate / 4;
        juce::AudioBuffer<float> impulse (2, at + latency + c.rate / 8);
        impulse.clear();
        impulse.setSample (0, at, 1.0f);
        impulse.setSample (1, at, 1.0f);
        processInBlocks (impulse, 512, [&] (const auto& block) { corrector.process (block); });
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (peakIndex (impulse, ch), at + latency, c.divisor - 1) << "channel " << ch;

        const int length = 6 * c.rate / 10;
        juce::AudioBuffer<float> voice (2, length);
        fillSine (voice, 0, 226.0, hz, 0.5f);
        fillSine (voice, 1, 226.0, hz, 0.5f);
        processInBlocks (voice, 512, [&] (const auto& block) { corrector.process (block); });
        EXPECT_NEAR (corrector.getTargetRatio(), 220.0 / 226.0, 0.002);

        // The pitch over the last quarter second, from its upward zero
        // crossings: past the latency, all of it corrected.
        const auto* x = voice.getReadPointer (0);
        double first = -1.0, last = -1.0;
        int crossings = 0;
        for (int i = length - c.rate / 4; i < length; ++i)
            if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            {
                const auto t = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
                crossings += first < 0.0 ? 0 : 1;
                first = first < 0.0 ? t : first;
                last = t;
            }
        ASSERT_GT (crossings, 40);
        EXPECT_NEAR (crossings * hz / (last - first), 220.0, 1.0);
    }
}
