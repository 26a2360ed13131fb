// How fast the chain's followers answer a step: a step in, and the time the
// effect out takes to go 63 % of its way, one time constant of a one-pole
// follower. A follower twice as slow or twice as quick is a different sound
// (a limiter that crunches, a master that rides every section), so the
// tolerance is far tighter than that.
#include "chain/HighBandCompressor.h"
#include "chain/InputAnalysis.h"
#include "chain/LimiterStage.h"
#include "chain/LoudnessNormaliser.h"
#include "support/StageTestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace quenta::test;

namespace
{
constexpr double rate = 48000.0;

// Seconds from the first value of `trace` (spaced `secondsPerValue` apart)
// until it has gone 63 % of the way from `from` to `to`; -1 when it never does.
double secondsToGo63 (const std::vector<double>& trace, double from, double to, double secondsPerValue)
{
    const auto mark = from + (to - from) * (1.0 - std::exp (-1.0));
    for (size_t i = 0; i < trace.size(); ++i)
        if ((to - from) * (trace[i] - mark) >= 0.0)
            return (double) i * secondsPerValue;
    return -1.0;
}

// Two channels of a steady level that steps at `stepAt`.
juce::AudioBuffer<float> stepOfDc (int length, int stepAt, float before, float after)
{
    juce::AudioBuffer<float> buffer (2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (ch, i, i < stepAt ? before : after);
    return buffer;
}

// The limiter, ceiling 0.5, on a steady 0.1 that steps to 1: the gain sets
// off toward 0.5 as the step arrives, and the quiet audio still in the
// look-ahead comes out at 0.1 x the gain.
double limiterAttackSeconds()
{
    LimiterStage limiter;
    limiter.prepare (stageSpec (rate, 512, 2));
    limiter.ceiling = 0.5f;
    const int stepAt = 2048, lookAhead = limiter.getLatencySamples();

    auto buffer = stepOfDc (4096, stepAt, 0.1f, 1.0f);
    processInBlocks (buffer, 512, [&] (const auto& block) { limiter.process (block); });

    std::vector<double> gain;
    for (int i = stepAt - 1; i < stepAt + lookAhead; ++i)
        gain.push_back (buffer.getSample (0, i) / 0.1);
    return secondsToGo63 (gain, 1.0, 0.5, 1.0 / rate);
}

// The same limiter held at 0.5 by a steady 1 that drops to 0.1: the gain
// returns to 1, which the quiet audio shows once it leaves the look-ahead.
double limiterReleaseSeconds()
{
    LimiterStage limiter;
    limiter.prepare (stageSpec (rate, 512, 2));
    limiter.ceiling = 0.5f;
    const int stepAt = 24000, lookAhead = limiter.getLatencySamples();

    auto buffer = stepOfDc (96000, stepAt, 1.0f, 0.1f);
    processInBlocks (buffer, 512, [&] (const auto& block) { limiter.process (block); });

    std::vector<double> gain;
    for (int i = stepAt + lookAhead; i < buffer.getNumSamples(); ++i)
        gain.push_back (buffer.getSample (0, i) / 0.1);
    return (double) lookAhead / rate + secondsToGo63 (gain, 0.5, 1.0, 1.0 / rate);
}

// The high-band compressor (3:1 from -28 dB, split at 2 kHz) meeting a loud
// 16 kHz tone after silence. The tone is a quadrature pair, so the band's
// power is the same in every sample; the power the envelope read is the
// threshold's times (out / in)^(-1 / (1 - 1/ratio)) of the power.
double highBandAttackSeconds()
{
    HighBandCompressor stage;
    stage.publish ({ true, 2000.0f, -28.0f, 3.0f });
    stage.prepare (stageSpec (rate, 512, 2));

    const int stepAt = 4800;
    juce::AudioBuffer<float> buffer (2, 9600);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto phase = juce::MathConstants<double>::twoPi * 16000.0 * i / rate;
        buffer.setSample (0, i, i < stepAt ? 0.0f : 0.5f * (float) std::sin (phase));
        buffer.setSample (1, i, i < stepAt ? 0.0f : 0.5f * (float) std::cos (phase));
    }
    processInBlocks (buffer, 512, [&] (const auto& block) { stage.process (block); });

    const double inputPower = 0.25, thresholdPower = std::pow (10.0, -28.0 / 10.0);
    std::vector<double> envelope;
    for (int i = stepAt; i < buffer.getNumSamples(); ++i)
    {
        const auto l = (double) buffer.getSample (0, i), r = (double) buffer.getSample (1, i);
        envelope.push_back (thresholdPower * std::pow ((l * l + r * r) / inputPower, -1.5));
    }
    return secondsToGo63 (envelope, 0.0, envelope.back(), 1.0 / rate);
}

// The master's normaliser (target -14 LUFS) on a program that gets 6 dB
// louder: its gain comes down by 6 dB, following the 400 ms loudness over
// 2 s. Together the two followers take about 2.25 s to go 63 % of the way.
double normaliserGainSeconds()
{
    LoudnessNormaliser normaliser;
    normaliser.settings.publish ({ true, -14.0f, std::pow (10.0f, 18.0f / 20.0f), 0.95f });
    normaliser.prepare (stageSpec (rate, 512, 2));

    // Windows of ten whole cycles of 1 kHz.
    const int window = 480, stepAt = 4 * (int) rate;
    auto buffer = stereoSine (1000.0, 0.05f, 16.0);
    for (int ch = 0; ch < 2; ++ch)
        buffer.applyGain (ch, stepAt, buffer.getNumSamples() - stepAt, 2.0f);
    const auto input = buffer;
    processInBlocks (buffer, 512, [&] (const auto& block) { normaliser.process (block); });

    const int delay = normaliser.getLatencySamples();
    std::vector<double> gain;
    for (int start = stepAt - window; start + delay + window <= buffer.getNumSamples(); start += window)
        gain.push_back (rms (buffer, 0, start + delay, window) / rms (input, 0, start, window));
    return secondsToGo63 (gain, gain.front(), gain.back(), window / rate);
}

// The input meter on a tone that gets three times louder: its mean square
// follows block by block over 1.5 s.
double inputLevelSeconds()
{
    constexpr int block = 512;
    InputAnalysis analysis;
    analysis.prepare (rate, block);

    // 375 Hz: whole cycles in every block.
    std::vector<double> meanSquare;
    const auto play = [&] (float amplitude, int blocks) {
        auto tone = stereoSine (375.0, amplitude, (double) block / rate);
        for (int b = 0; b < blocks; ++b)
        {
            analysis.analyse (tone, block);
            meanSquare.push_back (std::pow (10.0, analysis.inputRmsDb.load() / 10.0));
        }
    };
    play (0.1f, 200);
    meanSquare.erase (meanSquare.begin(), meanSquare.end() - 1);
    play (0.3f, 2000);
    return secondsToGo63 (meanSquare, 0.1 * 0.1 / 2.0, 0.3 * 0.3 / 2.0, block / rate);
}
} // namespace

TEST (FollowerTimes, EachFollowerAnswersAStepInItsOwnTime)
{
    struct Case
    {
        const char* what;
        std::function<double()> measure;
        double seconds;
    };
    const Case cases[] {
        // A third of the 1.5 ms look-ahead, so the gain is all but down when the peak leaves.
        { "limiter attack", limiterAttackSeconds, 0.0005 },
        // 80 ms, after the peak hold has decayed under the ceiling (about a millisecond).
        { "limiter release", limiterReleaseSeconds, 0.081 },
        { "high-band compressor attack", highBandAttackSeconds, 0.005 },
        { "master normaliser gain", normaliserGainSeconds, 2.25 },
        { "input level", inputLevelSeconds, 1.5 },
    };

    for (const auto& c : cases)
    {
        const auto seconds = c.measure();
        EXPECT_NEAR (seconds, c.seconds, 0.15 * c.seconds) << c.what;
    }
}
