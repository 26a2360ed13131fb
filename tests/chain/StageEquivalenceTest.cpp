// The stages compute their formulas chunk-wise, with the channels' recursions
// side by side and vectorised curves. Each is held here against a plain
// per-sample reading of the same formulas (library tanh, atan, exp, log10 and
// pow; one sample, one channel at a time), on noise with tones, through blocks
// of several sizes and a change of settings.
#include "chain/Biquad.h"
#include "chain/CleanFades.h"
#include "chain/CompressorStage.h"
#include "chain/DeEsser.h"
#include "chain/EqStage.h"
#include "chain/FutzFilter.h"
#include "chain/GateAndFades.h"
#include "chain/GentleGate.h"
#include "chain/KickDucker.h"
#include "chain/LinkwitzRiley4.h"
#include "chain/ProblemZoneSuppressor.h"
#include "chain/SaturationStage.h"
#include "chain/StereoStage.h"
#include "chain/TransientShaper.h"
#include "support/StageTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

using namespace quenta::test;

namespace
{
constexpr double rate = 48000.0;
// One second of programme per test.
constexpr int length = 48000;
using Block = juce::dsp::AudioBlock<float>;

// Noise, a low tone and a sibilant-range tone, with a quiet stretch in the
// middle so the dynamics stages open, close and come back.
juce::AudioBuffer<float> programme (int channels, float level)
{
    juce::AudioBuffer<float> buffer (channels, length);
    // A fixed seed, so every call yields the same noise.
    juce::Random random (11);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
        {
            const auto t = (double) i / rate;
            // Samples 16001 to 23999 are scaled to 0.02. At level 0.8 their peak is at most
            // 0.8·0.02·0.9 ≈ 0.014, low enough for the dynamics stages to close.
            const auto quiet = i > length / 3 && i < length / 2 ? 0.02f : 1.0f;
            const auto x = 0.4f * (random.nextFloat() * 2.0f - 1.0f)
                         + 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 90.0 * t + ch)
                         + 0.2f * (float) std::sin (juce::MathConstants<double>::twoPi * 6500.0 * t);
            buffer.setSample (ch, i, level * quiet * x);
        }

    return buffer;
}

// Runs the stage in blocks of varying size (some longer than prepared), the
// reference sample by sample, calls `change` on both halfway, and returns the
// largest difference.
float largestDifference (int channels, float level,
                         const std::function<void (const Block&)>& stage,
                         const std::function<void (float* const*, int, int)>& reference,
                         const std::function<void()>& change = {})
{
    auto ours = programme (channels, level);
    // Both copies start identical: the stage works on one and the reference on the other.
    auto theirs = ours;
    // Sizes cycle through 64, 512, 1, 333, 4096, 7 and 256, which is 5269 samples per cycle. 4096
    // is more than the 512 most tests prepare for, and 1 reaches the one-sample paths such as the
    // makeup ramp.
    const int sizes[] { 64, 512, 1, 333, 4096, 7, 256 };
    int start = 0, which = 0;
    bool changed = false;

    while (start < length)
    {
        // The change lands between blocks, before the first block that starts at or after sample
        // 24000, so the stage and the reference see it at the same boundary.
        if (! changed && start >= length / 2)
        {
            if (change)
                change();
            changed = true;
        }

        const auto n = std::min (sizes[which++ % 7], length - start);
        // The stage gets a sub-block view of its copy; the reference gets raw pointers offset to
        // the same start.
        stage (Block (ours).getSubBlock ((size_t) start, (size_t) n));
        std::vector<float*> pointers;

        for (int ch = 0; ch < channels; ++ch)
            pointers.push_back (theirs.getWritePointer (ch, start));

        reference (pointers.data(), channels, n);
        start += n;
    }

    float worst = 0.0f;

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            worst = std::max (worst, std::abs (ours.getSample (ch, i) - theirs.getSample (ch, i)));

    return worst;
}

// The crossover of the de-esser and the kick ducker: a low-pass and a
// high-pass Linkwitz-Riley filter per channel.
struct ReferenceCrossover
{
    // Both filters are built from the same coefficients, each with its own per-channel state.
    ReferenceCrossover (double hz, int channels)
    {
        lows.prepare (channels);
        highs.prepare (channels);
        lows.setType (LinkwitzRiley4::Type::lowPass);
        highs.setType (LinkwitzRiley4::Type::highPass);
        lows.setCoefficients (LinkwitzRiley4::coefficientsFor (hz, rate));
        highs.setCoefficients (LinkwitzRiley4::coefficientsFor (hz, rate));
    }

    LinkwitzRiley4 lows, highs;
};
} // namespace

TEST (StageEquivalence, SaturationCurvesInSeriesWithTheSplit)
{
    SaturationStage stage;
    stage.prepare (stageSpec (rate, 512, 2));
    stage.settings.publish ({ true, true, true, true, 6.0f, 0.2f });

    // State for the reference: amount and the three curve weights glide once per block, and lp
    // holds a one-pole low-pass per channel.
    float amount = 0.0f, split = 0.2f, drive = 6.0f;
    std::array<float, 3> weights {};
    std::array<bool, 3> switches { true, true, true };
    std::array<float, 2> lp {};

    auto reference = [&] (float* const* x, int channels, int n)
    {
        // Amount glides 12% toward drive and each weight 8% toward 1 or 0, once per block before
        // any sample. The first block takes amount from 0 to 0.72.
        amount += (drive - amount) * 0.12f;

        for (size_t c = 0; c < 3; ++c)
            weights[c] += ((switches[c] ? 1.0f : 0.0f) - weights[c]) * 0.08f;

        // With amount at or below 0.0005 the block passes untouched and the low-pass state does
        // not move.
        if (! (amount > 0.0005f))
            return;

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                auto v = x[ch][i];
                // split is the one-pole coefficient: the low-passed part is set aside and only the
                // rest goes through the curves.
                lp[(size_t) ch] += (v - lp[(size_t) ch]) * split;
                const auto low = lp[(size_t) ch];
                v -= low;

                if (weights[0] > 0.0005f)
                {
                    const auto w = amount * 0.06f * weights[0];
                    // Each curve is scaled so that an input of 1 maps to 1, then blended with its
                    // input by amount times a per-curve factor and the curve's weight.
                    v = w * std::tanh (1.4f * v) / std::tanh (1.4f) + (1.0f - w) * v;
                }

                if (weights[1] > 0.0005f)
                {
                    const auto w = amount * 0.08f * weights[1];
                    v = w * std::atan (1.56f * v) / std::atan (1.56f) + (1.0f - w) * v;
                }

                if (weights[2] > 0.0005f)
                {
                    const auto w = amount * 0.1f * weights[2];
                    // The offset curve is shifted so that 0 maps to 0 and 1 maps to 1: 0.258 is
                    // 0.15·1.72 and 1.978 is 1.15·1.72.
                    v = w * (std::tanh ((v + 0.15f) * 1.72f) - std::tanh (0.258f)) / (std::tanh (1.978f) - std::tanh (0.258f)) + (1.0f - w) * v;
                }

                x[ch][i] = v + low;
            }
    };

    auto change = [&]
    {
        stage.settings.update ([&] (auto& st) {
            st.tube = false;
            st.drive = drive = 16.0f;
        });
        // Switching a curve off does not stop it at once. Its weight decays 8% per block, and the
        // curve keeps running until the weight drops under 0.0005, about 90 blocks later.
        switches[1] = false;
    };

    EXPECT_LT (largestDifference (2, 0.8f, [&] (const Block& b) { stage.process (b); }, reference, change), 2.0e-6f);
}

TEST (StageEquivalence, LoFiBandIntoTanh)
{
    FutzFilter stage;
    stage.prepare (stageSpec (rate, 512, 2));
    // One-pole coefficients 1 − e^(−2πf/rate) for the 400 Hz and 3 kHz corners that bound the
    // band.
    const auto hp = (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * 400.0 / rate));
    const auto lp = (float) (1.0 - std::exp (-juce::MathConstants<double>::twoPi * 3000.0 / rate));
    float mix = 0.0f, target = 0.8f;
    std::array<float, 2> s1 {}, s2 {};

    auto reference = [&] (float* const* x, int channels, int n)
    {
        // A block is skipped only when both the target and the current mix are negligible, and the
        // filter state then holds still.
        if (! (target > 0.0001f) && ! (mix > 0.0001f))
            return;

        for (int i = 0; i < n; ++i)
        {
            // Mix glides per sample, 0.15% of the gap each time. From 0.8 toward 0 it falls under
            // 0.0001 after about 6000 samples, and only then are blocks skipped.
            mix += (target - mix) * 0.0015f;

            for (int ch = 0; ch < std::min (2, channels); ++ch)
            {
                const auto v = x[ch][i];
                s1[(size_t) ch] += (v - s1[(size_t) ch]) * hp;
                // s1 low-passes the input at 400 Hz, so v − s1 is the high-passed input; s2
                // low-passes that at 3 kHz.
                s2[(size_t) ch] += ((v - s1[(size_t) ch]) - s2[(size_t) ch]) * lp;
                // The band is driven into tanh and scaled by 0.9, then blended with the dry sample
                // by mix.
                x[ch][i] = mix * 0.9f * std::tanh (2.2f * s2[(size_t) ch]) + (1.0f - mix) * v;
            }
        }
    };

    auto process = [&] (const Block& b) { stage.process (b, target, false); };
    EXPECT_LT (largestDifference (2, 1.0f, process, reference, [&] { target = 0.0f; }), 1.0e-6f);
}

TEST (StageEquivalence, DeEsserTurnsDownTheHighBandByItsEnvelope)
{
    for (const auto channels : { 1, 2 })
    {
        DeEsser stage;
        stage.settings.update ([] (auto& d) { d.frequencyHz = 5000.0f; });
        stage.prepare (stageSpec (rate, 512, channels));
        stage.settings.publish ({ true, 5000.0f, -30.0f, 4.0f, 12.0f });

        ReferenceCrossover crossover (5000.0, channels);
        // Envelope coefficients for a 1 ms rise and a 50 ms fall.
        const auto rise = (float) std::exp (-1.0 / (rate * 0.001));
        const auto fall = (float) std::exp (-1.0 / (rate * 0.05));
        // Ratio 4 gives a slope of 1 − 1/4 = 0.75 dB of reduction per dB over the threshold, and
        // range caps the reduction at 12 dB.
        float env = 0.0f, threshold = -30.0f, slope = 0.75f, range = 12.0f;

        auto reference = [&] (float* const* x, int numChannels, int n)
        {
            for (int i = 0; i < n; ++i)
            {
                float low[2], high[2], peak = 0.0f;

                for (int ch = 0; ch < numChannels; ++ch)
                {
                    low[ch] = crossover.lows.processSample (ch, x[ch][i]);
                    high[ch] = crossover.highs.processSample (ch, x[ch][i]);
                    // The envelope is linked: it follows the largest high-band magnitude across
                    // the channels.
                    peak = std::max (peak, std::abs (high[ch]));
                }

                env = peak + (env - peak) * (peak > env ? rise : fall);
                // Levels at or under 1e−6 read as −120 dB, which keeps log10 away from 0.
                const auto e = env > 1.0e-6f ? 20.0f * std::log10 (env) : -120.0f;
                auto gain = 1.0f;

                if (e > threshold)
                {
                    // With the envelope at −20 dB and the threshold at −30 dB: 10 dB over × 0.75 =
                    // 7.5 dB of reduction, under the 12 dB range.
                    const auto reduction = std::min (slope * (e - threshold), range);
                    gain = reduction >= 100.0f ? 0.0f : std::pow (10.0f, -reduction / 20.0f);
                }

                for (int ch = 0; ch < numChannels; ++ch)
                    x[ch][i] = low[ch] + gain * high[ch];
            }
        };

        auto change = [&]
        {
            stage.settings.update ([&] (auto& d) {
                d.thresholdDb = threshold = -45.0f;
                d.ratio = 2.0f;
            });
            // Ratio 2 gives a slope of 1 − 1/2 = 0.5.
            slope = 0.5f;
        };

        EXPECT_LT (largestDifference (channels, 0.8f, [&] (const Block& b) { stage.process (b); }, reference, change), 2.0e-6f)
            << channels << " channels";
    }
}

TEST (StageEquivalence, KickDuckerDucksOnlyTheLows)
{
    // A kick that stops, and one that starts after silence: the glide at rest
    // at unity takes the ducker's settled path until the kick arrives.
    struct Case { float firstKick, laterKick; };

    for (const auto c : { Case { 0.12f, 0.0f }, Case { 0.0f, 0.12f } })
    {
        KickDucker stage;
        stage.prepare (stageSpec (rate, 512, 2));
        stage.settings.update ([] (auto& k) { k.enabled = true; });

        ReferenceCrossover crossover (120.0, 2);
        const auto attack = (float) std::exp (-1.0 / (rate * 0.005));
        float duck = 1.0f, kick = c.firstKick;

        auto reference = [&] (float* const* x, int channels, int n)
        {
            // With the default depth of 0.5 the duck target is 1 − min(kick/0.15, 1)·0.5, so a
            // kick of 0.12 targets 0.6. The target is fixed for the whole block.
            const auto target = 1.0f - juce::jlimit (0.0f, 1.0f, kick / 0.15f) * 0.5f;

            for (int i = 0; i < n; ++i)
            {
                // Falling toward a lower target uses the 5 ms attack; otherwise the duck returns
                // toward its target at 0.999 per sample.
                const auto k = target < duck ? attack : 0.999f;
                duck = target * (1.0f - k) + duck * k;

                for (int ch = 0; ch < channels; ++ch)
                {
                    const auto low = crossover.lows.processSample (ch, x[ch][i]);
                    const auto high = crossover.highs.processSample (ch, x[ch][i]);
                    // The high band passes untouched; only the low band is scaled by the duck.
                    x[ch][i] = high + duck * low;
                }
            }
        };

        auto process = [&] (const Block& b) { stage.process (b, kick); };
        // Exact equality: the ducker must reproduce this per-sample reading bit for bit.
        EXPECT_EQ (largestDifference (2, 0.8f, process, reference, [&] { kick = c.laterKick; }), 0.0f) << c.firstKick;
    }
}

TEST (StageEquivalence, CompressorAtFullAndPartMix)
{
    for (const auto mix : { 1.0f, 0.6f })
    {
        CompressorStage stage;
        stage.prepare (stageSpec (rate, 512, 2));
        stage.settings.update ([mix] (auto& c) {
            c.thresholdDb = -24.0f;
            c.ratio = 4.0f;
            c.mix = mix;
            c.makeupDb = 3.0f;
        });

        // Smoothed settings as the stage starts them (its defaults).
        float threshold = -18.0f, ratio = 2.0f, attackMs = 20.0f, releaseMs = 150.0f, wet = 1.0f, makeup = 0.0f;
        float targetThreshold = -24.0f, targetRatio = 4.0f;
        std::array<float, 2> envelopes {};
        const auto base = -2.0 * juce::MathConstants<double>::pi * 1000.0 / rate;

        auto smooth = [] (float current, float target, float amount)
        {
            const auto next = current + (target - current) * amount;
            // Snaps to the target once within a relative 1e−6 of it, so a glide ends exactly
            // instead of approaching it forever.
            return std::abs (target - next) <= 1.0e-6f * std::max (1.0f, std::abs (target)) ? target : next;
        };

        auto reference = [&] (float* const* x, int channels, int n)
        {
            // Settings glide 7% per block, before the block's samples: the threshold's first step
            // from −18 toward −24 lands at −18.42.
            threshold = smooth (threshold, targetThreshold, 0.07f);
            ratio = smooth (ratio, targetRatio, 0.07f);
            // The attack and release targets equal their starting values, so these two glides
            // never move them.
            attackMs = smooth (attackMs, 20.0f, 0.07f);
            releaseMs = smooth (releaseMs, 150.0f, 0.07f);
            wet = smooth (wet, mix, 0.07f);
            const auto thr = std::pow (10.0f, threshold / 20.0f);
            // Ratios under 1 count as 1. Ratio 1 makes the exponent 0, and the gain step below is
            // then skipped, leaving the sample untouched.
            const auto exponent = 1.0f / std::max (1.0f, ratio) - 1.0f;
            const auto att = (float) std::exp (base / attackMs), rel = (float) std::exp (base / releaseMs);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    const auto dry = x[ch][i];
                    auto v = dry;
                    const auto level = std::abs (v);
                    auto& env = envelopes[(size_t) ch];
                    // Each channel keeps its own envelope; detection is not linked across
                    // channels.
                    env = level + (env - level) * (level > env ? att : rel);

                    if (env > thr && env > 0.0f && exponent != 0.0f)
                        v = v * std::pow (env / thr, exponent);

                    // A mix of 0.999 or more counts as fully wet and skips the blend.
                    x[ch][i] = wet >= 0.999f ? v : v * wet + dry * (1.0f - wet);
                }

            const auto old = makeup;
            makeup = smooth (old, 3.0f, 0.12f);
            // Makeup glides 12% per block and is ramped linearly in decibels across the block from
            // the old value to the new one. A one-sample block takes the new value directly.
            const auto step = n > 1 ? ((double) makeup - old) / (n - 1) : 0.0;

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    x[ch][i] *= (float) std::pow (10.0, (n == 1 ? (double) makeup : old + step * i) / 20.0);
        };

        auto change = [&]
        {
            stage.settings.update ([&] (auto& c) {
                c.thresholdDb = targetThreshold = -40.0f;
                c.ratio = targetRatio = 8.0f;
            });
        };

        EXPECT_LT (largestDifference (2, 0.8f, [&] (const Block& b) { stage.process (b); }, reference, change), 2.0e-6f)
            << "mix " << mix;
    }
}

TEST (StageEquivalence, SuppressorCutsItsBandsInSeries)
{
    ProblemZoneSuppressor stage;
    stage.prepare (stageSpec (rate, 4096, 2));
    // amount is written straight to the stage's field; strength mirrors it for the reference.
    stage.amount = 0.7f;
    float strength = 0.7f;

    // Biquad coefficients normalised so that a0 = 1. The defaults pass samples through, so a band
    // does not cut until its first recompute.
    struct Section { double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0; };
    struct State
    {
        double s1 = 0.0, s2 = 0.0;
        // Transposed direct form II: the output uses s1, then both states are updated from the
        // input and that output.
        double process (const Section& c, double x)
        {
            const auto y = c.b0 * x + s1;
            s1 = c.b1 * x - c.a1 * y + s2;
            s2 = c.b2 * x - c.a2 * y;
            return y;
        }
    };

    struct Band
    {
        double cosOmega, alpha;
        Section detector, cut;
        State detectorState;
        std::array<State, 2> cutStates;
        // Per-band envelope followers, the smoothed cut in dB, and the cut in dB last built into
        // the cut coefficients.
        double bandEnv = 0.0, fullEnv = 0.0, smoothed = 0.0, applied = 0.0;
    };

    std::vector<Band> bands;

    for (const auto f : ProblemZoneSuppressor::bandFrequencies)
    {
        Band band {};
        const auto omega = juce::MathConstants<double>::twoPi * f / rate;
        band.cosOmega = std::cos (omega);
        // alpha = sin(ω)/8 is the usual sin(ω)/(2Q) with Q = 4.
        band.alpha = std::sin (omega) / 8.0;
        const auto norm = 1.0 / (1.0 + band.alpha);
        // A band-pass with constant peak gain for detection, normalised by a0 = 1 + alpha.
        band.detector = { band.alpha * norm, 0.0, -band.alpha * norm, -2.0 * band.cosOmega * norm, (1.0 - band.alpha) * norm };
        bands.push_back (band);
    }

    // One-pole coefficients for a 5 ms attack, a 50 ms release and 10 ms cut smoothing.
    const auto attack = 1.0 - std::exp (-1.0 / (rate * 0.005));
    const auto release = 1.0 - std::exp (-1.0 / (rate * 0.05));
    const auto smoothing = 1.0 - std::exp (-1.0 / (rate * 0.01));

    auto reference = [&] (float* const* x, int channels, int n)
    {
        std::vector<float> mono ((size_t) n);

        // The detectors hear the mono sum of the uncut input, made once per block before any band
        // cuts.
        for (int i = 0; i < n; ++i)
            mono[(size_t) i] = channels == 2 ? (x[0][i] + x[1][i]) * 0.5f : x[0][i];

        for (auto& band : bands)
            for (int i = 0; i < n; ++i)
            {
                const auto m = (double) mono[(size_t) i];
                const auto d = std::abs (band.detectorState.process (band.detector, m));
                band.bandEnv += (d - band.bandEnv) * (d > band.bandEnv ? attack : release);
                band.fullEnv += (std::abs (m) - band.fullEnv) * (std::abs (m) > band.fullEnv ? attack : release);
                // Band level relative to the full-band level, plus 8 dB, floored at 0. A band 2 dB
                // below the full level gives 6, which at strength 0.7 is a 4.2 dB cut; a band 8 dB
                // or more below gives no cut. The 1e−9 keeps silence out of log10(0).
                const auto rel = std::max (0.0, 20.0 * std::log10 ((band.bandEnv + 1.0e-9) / (band.fullEnv + 1.0e-9)) + 8.0);
                // The cut is capped at 6 dB.
                const auto cut = std::min (rel * strength, 6.0);
                band.smoothed += (cut - band.smoothed) * smoothing;

                // Coefficients are recomputed only when the smoothed cut has moved more than 0.03
                // dB from the one last used. The reference must keep the same step to match sample
                // for sample.
                if (std::abs (band.smoothed - band.applied) > 0.03)
                {
                    // A peaking cut with A = 10^(−cut/40), so a 6 dB cut gives A ≈ 0.708.
                    const auto A = std::pow (10.0, -band.smoothed / 40.0);
                    const auto norm = 1.0 / (1.0 + band.alpha / A);
                    const auto b1 = -2.0 * band.cosOmega * norm;
                    band.cut = { (1.0 + band.alpha * A) * norm, b1, (1.0 - band.alpha * A) * norm, b1, (1.0 - band.alpha / A) * norm };
                    band.applied = band.smoothed;
                }

                // Bands are applied in series on each channel, each band over the whole block
                // before the next.
                for (int ch = 0; ch < channels; ++ch)
                    x[ch][i] = (float) band.cutStates[(size_t) ch].process (band.cut, (double) x[ch][i]);
            }
    };

    auto process = [&] (const Block& b) { stage.process (b); };
    // Halfway through, the strength rises from 0.7 to 1.
    const auto worst = largestDifference (2, 0.5f, process, reference, [&] { stage.amount = strength = 1.0f; });
    EXPECT_LT (worst, 2.0e-6f);
    EXPECT_GT (stage.getAppliedCutDb (3), 0.5); // the 6.5 kHz tone was cut
}

TEST (StageEquivalence, TransientShaperGainFollowsTheEnvelopeGap)
{
    TransientShaper stage;
    stage.prepare (stageSpec (rate, 512, 2));
    stage.settings.publish ({ true, 60.0f });

    // Fast follower: 0.5 ms rise, 10 ms fall. Slow follower: 15 ms rise, 80 ms fall.
    const auto fastRise = (float) std::exp (-1.0 / (rate * 0.0005)), fastFall = (float) std::exp (-1.0 / (rate * 0.01));
    const auto slowRise = (float) std::exp (-1.0 / (rate * 0.015)), slowFall = (float) std::exp (-1.0 / (rate * 0.08));
    float fast = 0.0f, slow = 0.0f, amount = 60.0f;

    auto reference = [&] (float* const* x, int channels, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            float peak = 0.0f;

            for (int ch = 0; ch < channels; ++ch)
                peak = std::max (peak, std::abs (x[ch][i]));

            // Both followers track the peak linked across channels, using the rise coefficient
            // while the peak is above the follower.
            fast += (peak - fast) * (1.0f - (peak > fast ? fastRise : fastFall));
            slow += (peak - slow) * (1.0f - (peak > slow ? slowRise : slowFall));
            // t is how far the fast follower leads the slow one, relative to the slow one, clamped
            // to 0..1; a near-silent slow follower gives 0.
            const auto t = slow > 1.0e-6f ? juce::jlimit (0.0f, 1.0f, (fast - slow) / slow) : 0.0f;
            // The gain in dB is amount% of 12 dB times t: 60% at t = 1 gives 7.2 dB, and −80%
            // after the change gives −9.6 dB.
            const auto gain = std::pow (10.0f, amount / 100.0f * 12.0f * t / 20.0f);

            for (int ch = 0; ch < channels; ++ch)
                x[ch][i] *= gain;
        }
    };

    auto change = [&] { stage.settings.update ([&] (auto& t) { t.amountPercent = amount = -80.0f; }); };
    EXPECT_LT (largestDifference (2, 0.8f, [&] (const Block& b) { stage.process (b); }, reference, change), 2.0e-6f);
}

TEST (StageEquivalence, GateAndFadesGlideAsDescribed)
{
    // One stage after the other, and both in one pass.
    for (const bool together : { false, true })
    {
        GentleGate gate;
        CleanFades fades;
        gate.prepare (stageSpec (rate, 512, 2));
        fades.prepare (stageSpec (rate, 512, 2));
        const float floorDb = -30.0f;

        const auto open = (float) std::exp (-1.0 / (rate * GentleGate::openSeconds)),
                   close = (float) std::exp (-1.0 / (rate * GentleGate::closeSeconds));
        const auto e = (float) std::exp (-1.0 / (rate * 0.8));
        const auto out = (float) std::exp (-1.0 / (rate * 1.5)), in = (float) std::exp (-1.0 / (rate * 0.08));
        // With a −30 dB floor the gate opens above −27 dB (≈ 0.0447) and the fades above −12 dB (≈
        // 0.251).
        const auto gateThreshold = std::pow (10.0f, (floorDb + 3.0f) / 20.0f);
        const auto fadeThreshold = std::pow (10.0f, (floorDb + 18.0f) / 20.0f);
        float gateGain = 1.0f, fadeGain = 1.0f, env = 0.0f;

        auto reference = [&] (float* const* x, int channels, int n)
        {
            for (int i = 0; i < n; ++i)
            {
                float peak = 0.0f;

                for (int ch = 0; ch < channels; ++ch)
                    peak = std::max (peak, std::abs (x[ch][i]));

                // The gate's target is 1 or 0 on each sample. The open coefficient applies while
                // the gain rises toward 1, and the close coefficient while it falls.
                const auto t = peak > gateThreshold ? 1.0f : 0.0f;
                const auto c = t > gateGain ? open : close;
                gateGain = t * (1.0f - c) + gateGain * c;

                for (int ch = 0; ch < channels; ++ch)
                    x[ch][i] *= gateGain;
            }

            // The fades run on the gated block, after the gate has finished the whole block.
            for (int i = 0; i < n; ++i)
            {
                float peak = 0.0f;

                for (int ch = 0; ch < channels; ++ch)
                    peak = std::max (peak, std::abs (x[ch][i]));

                // The fade envelope smooths the peak with a 0.8 s time constant.
                env = (1.0f - e) * peak + env * e;
                const auto t = env > fadeThreshold ? 1.0f : 0.0f;
                // Fade-out (1.5 s) whenever the target is not above the gain, fade-in (80 ms) when
                // it is.
                const auto c = t <= fadeGain ? out : in;
                fadeGain = t * (1.0f - c) + fadeGain * c;

                for (int ch = 0; ch < channels; ++ch)
                    x[ch][i] *= fadeGain;
            }
        };

        auto process = [&] (const Block& b)
        {
            if (together)
            {
                // The single pass must match the reference exactly, just as the two process calls
                // in turn do.
                gateThenFade (gate, fades, b, floorDb);
            }
            else
            {
                gate.process (b, floorDb);
                fades.process (b, floorDb);
            }
        };

        EXPECT_EQ (largestDifference (2, 0.8f, process, reference), 0.0f) << (together ? "in one pass" : "in turn");
    }
}

TEST (StageEquivalence, StereoStepsInTurnOnEachSample)
{
    StereoStage stage;
    stage.update ([] (auto& st) {
        st.monoLows = st.sideShelf = st.widthEnabled = true;
        st.monoLowsHz = 150.0f;
        st.width = 1.5f;
    });
    stage.prepare (stageSpec (rate, 512, 2));

    LinkwitzRiley4 highPass;
    highPass.prepare (1);
    highPass.setType (LinkwitzRiley4::Type::highPass);
    highPass.setCoefficients (LinkwitzRiley4::coefficientsFor (150.0, rate));
    const auto shelf = BiquadCoefficients::highShelf (rate, 10000.0, 2.0);
    BiquadState shelfState;
    // The mid fed into the side is delayed by floor(0.018·48000) = 864 samples.
    const auto delay = (int) std::floor (0.018 * rate);
    std::vector<float> mids;
    float width = 1.5f;

    auto reference = [&] (float* const* x, int, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            auto& l = x[0][i];
            auto& r = x[1][i];
            auto mid = (l + r) * 0.5f;
            // First step: the side is high-passed at 150 Hz, so below that both channels carry
            // only the mid.
            auto side = highPass.processSample (0, (l - r) * 0.5f);
            l = mid + side;
            r = mid - side;

            mid = (l + r) * 0.5f;
            // Second step: a +2 dB high shelf at 10 kHz on the side.
            side = shelfState.process (shelf, (l - r) * 0.5f);
            l = mid + side;
            r = mid - side;

            mid = (l + r) * 0.5f;
            // Third step: the mid from 864 samples back, or 0 until that many samples have passed.
            const auto delayed = (int) mids.size() >= delay ? mids[mids.size() - (size_t) delay] : 0.0f;
            mids.push_back (mid);
            // Width scales the side. Above 1 it also adds (width − 1)·0.6 of the delayed mid,
            // which is 0.3 at width 1.5 and 0.6 at width 2.
            side = std::max (0.0f, width - 1.0f) * 0.6f * delayed + width * (l - r) * 0.5f;
            l = mid + side;
            r = mid - side;
        }
    };

    auto change = [&] { stage.update ([&] (auto& st) { st.width = width = 2.0f; }); };
    EXPECT_EQ (largestDifference (2, 0.8f, [&] (const Block& b) { stage.process (b); }, reference, change), 0.0f);
}

TEST (StageEquivalence, EqualiserFiltersInSeriesOnBothChannels)
{
    EqStage stage;
    stage.prepare (stageSpec (rate, 512, 2));
    std::vector<BiquadCoefficients> sets;

    // Five sets alternate: high shelves at 2, 4 and 6 kHz (−3, −1 and +1 dB) and low shelves at
    // 100 and 300 Hz (+3 and +1 dB).
    for (int f = 0; f < 5; ++f)
        sets.push_back (f % 2 == 0 ? BiquadCoefficients::highShelf (rate, 2000.0 + 1000.0 * f, -3.0 + f)
                                   : BiquadCoefficients::lowShelf (rate, 100.0 * f, 4.0 - f));

    stage.handOver (sets);
    juce::AudioBuffer<float> settle (2, 4096);
    settle.clear();
    stage.process (Block (settle)); // the 45 ms cross-fade from flat runs out on silence
    ASSERT_FALSE (stage.isCrossFading());

    std::array<std::array<BiquadState, 5>, 2> states {};

    auto reference = [&] (float* const* x, int channels, int n)
    {
        // Channel by channel, each filter runs over the whole block in turn.
        for (int ch = 0; ch < channels; ++ch)
            for (size_t f = 0; f < sets.size(); ++f)
                states[(size_t) ch][f].process (sets[f], x[ch], n);
    };

    EXPECT_EQ (largestDifference (2, 0.8f, [&] (const Block& b) { stage.process (b); }, reference), 0.0f);
}

TEST (StageEquivalence, BiquadPairRunsEachChannelExactlyAsAlone)
{
    const auto input = programme (2, 0.5f);
    const auto n = input.getNumSamples();
    const auto bell = BiquadCoefficients::bell (48000.0, 300.0, -2.5, 1.0);

    auto paired = input;
    BiquadState left, right;
    // processPair runs both channels' recursions side by side. Each channel must match its run
    // alone bit for bit, and so must the end state.
    BiquadState::processPair (bell, left, right, paired.getWritePointer (0), paired.getWritePointer (1), n);

    for (int ch = 0; ch < 2; ++ch)
    {
        std::vector<float> alone (input.getReadPointer (ch), input.getReadPointer (ch) + n);
        BiquadState state;
        state.process (bell, alone.data(), n);

        for (int i = 0; i < n; ++i)
            ASSERT_EQ (paired.getSample (ch, i), alone[(size_t) i]) << "channel " << ch << ", sample " << i;

        const auto& pairState = ch == 0 ? left : right;
        EXPECT_EQ (pairState.s1, state.s1);
        EXPECT_EQ (pairState.s2, state.s2);
    }
}
