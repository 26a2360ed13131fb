#include "chain/LoudnessNormaliser.h"

#include "chain/FastMath.h"
#include "chain/LookAheadDelay.h"
#include "chain/VectorLanes.h"

#include <algorithm>
#include <cmath>

namespace
{
// BS.1770 puts 0 LUFS at a K-weighted mean square of 10^(0.691/10).
constexpr double loudnessOffsetDb = -0.691;

// Below this mean square (-70 LUFS) the program counts as silence.
const double silentMeanSquare = std::pow (10.0, (-70.0 - loudnessOffsetDb) / 10.0);

double lufsOf (double meanSquare) noexcept
{
    return 10.0 * std::log10 (meanSquare) + loudnessOffsetDb;
}

// The Catmull-Rom cubic through y0..y3 between y1 and y2 at a fixed t,
//   v(t) = 0.5 (2 y1 + (y2 - y0) t + (2 y0 - 5 y1 + 4 y2 - y3) t^2 + (3 y1 - 3 y2 + y3 - y0) t^3),
// gathered per sample into four weights, so each point costs four products.
struct CurveWeights
{
    float w0, w1, w2, w3;

    constexpr CurveWeights (double t)
        : w0 ((float) (0.5 * (-t + 2.0 * t * t - t * t * t))),
          w1 ((float) (0.5 * (2.0 - 5.0 * t * t + 3.0 * t * t * t))),
          w2 ((float) (0.5 * (t + 4.0 * t * t - 3.0 * t * t * t))),
          w3 ((float) (0.5 * (-t * t + t * t * t)))
    {
    }

    float at (float y0, float y1, float y2, float y3) const noexcept { return w0 * y0 + w1 * y1 + w2 * y2 + w3 * y3; }
};

constexpr CurveWeights quarter (0.25), half (0.5), threeQuarters (0.75);

// The largest magnitude on the curve between y1 and y2: the two samples and
// the curve at a quarter, half and three quarters of the way.
inline float segmentPeak (float y0, float y1, float y2, float y3) noexcept
{
    const auto a = std::max (std::abs (y1), std::abs (y2));
    const auto b = std::max (std::abs (quarter.at (y0, y1, y2, y3)), std::abs (threeQuarters.at (y0, y1, y2, y3)));
    return std::max (std::max (a, b), std::abs (half.at (y0, y1, y2, y3)));
}

BiquadCoefficients fromArray (const std::array<double, 6>& c) noexcept
{
    return BiquadCoefficients::normalised (c[0], c[1], c[2], c[3], c[4], c[5]);
}
} // namespace

LoudnessNormaliser::TargetGain::TargetGain (const Settings& s) noexcept
    : scale ((float) std::pow (10.0, ((double) s.targetLufs - 0.5 - loudnessOffsetDb) / 20.0)),
      ceiling (std::min ((float) std::pow (10.0, 18.0 / 20.0), s.maxGain)),
      floor (std::min ((float) std::pow (10.0, -6.0 / 20.0), s.maxGain))
{
}

float LoudnessNormaliser::TargetGain::operator() (double ms) const noexcept
{
    // 10^(clamp(target - 0.5 - L, -6, 18) / 20) with L from the mean square is
    // scale / sqrt(mean square), clamped in the linear domain.
    const auto raw = scale / std::sqrt ((float) std::max (ms, silentMeanSquare));
    const auto g = std::min (std::max (raw, floor), ceiling);
    return ms > silentMeanSquare ? g : 1.0f;
}

int LoudnessNormaliser::lookAheadFor (double rate) noexcept
{
    rate = rate > 0.0 ? rate : 44100.0;
    return std::max (8, (int) std::floor (rate * 0.003));
}

void LoudnessNormaliser::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;
    channelsPrepared = std::clamp ((int) spec.numChannels, 1, maxChannels);
    lookAhead = lookAheadFor (sampleRate);
    rings.assign ((size_t) (lookAhead * maxChannels), 0.0f);

    // At rates too low to hold the shelf's corner, the corner stays under
    // Nyquist so the filter remains stable.
    using Design = juce::dsp::IIR::ArrayCoefficients<double>;
    shelf = fromArray (Design::makeHighShelf (sampleRate, std::min (1500.0, 0.45 * sampleRate), 0.707,
                                              std::pow (10.0, 4.0 / 20.0)));
    highPass = fromArray (Design::makeHighPass (sampleRate, 38.0, 0.5));

    integration = std::exp (-1.0 / (sampleRate * 0.4));
    gainSmoothing = (float) std::exp (-1.0 / (2.0 * sampleRate));
    truePeakAttack = (float) std::exp (-1.0 / std::max (1, lookAhead));
    truePeakRelease = (float) std::exp (-1.0 / (sampleRate * 0.1));
    primingSamples = (juce::int64) std::floor (sampleRate * 0.4);

    reset();
}

void LoudnessNormaliser::reset() noexcept
{
    for (auto& s : shelfStates)
        s.reset();
    for (auto& s : highPassStates)
        s.reset();
    meanSquare = 1.0e-7;
    primed = false;
    rawSum = 0.0;
    rawFrames = 0;
    gain = 1.0f;
    std::fill (rings.begin(), rings.end(), 0.0f);
    writeIndex = 0;
    for (auto& h : history)
        h.fill (0.0f);
    truePeakGain = 1.0f;
    masterLoudnessLufs.store (-70.0f, std::memory_order_relaxed);
}

void LoudnessNormaliser::estimateFromStart (float* const* channels, int numChannels, int numSamples,
                                            const TargetGain& target) noexcept
{
    // Until 400 ms have been heard the smoothed measure is still rising from
    // nothing; the plain power of what arrived so far sets the gain at once,
    // so the first seconds of a program are not played at the wrong level.
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            rawSum += (double) channels[ch][i] * channels[ch][i];
    rawFrames += numSamples;

    if (rawFrames != 0 && rawSum / (double) rawFrames > 1.0e-9)
    {
        meanSquare = rawSum / (double) rawFrames;
        gain = target (meanSquare);
    }

    if (rawFrames >= primingSamples)
        primed = true;
}

// One slice of the block in passes, each a short recursion or a loop that
// vectorises: the weighting, the loudness and gain followers, the gained
// input's curve peaks, the true-peak follower, then the delayed output. Every
// sample sees the same arithmetic in the same order as a single per-sample
// loop would do; split up, the long chain from a sample to its output gain
// no longer holds back the next sample.
template <int numChannels>
QUENTA_VECTOR_KERNEL
void LoudnessNormaliser::run (float* const* channels, int numSamples, const Settings& s) noexcept
{
    const TargetGain target (s);
    const auto ceiling = std::max (0.0f, s.truePeakCeiling);
    const auto a = integration;
    const auto b = gainSmoothing;
    const auto attack = truePeakAttack, release = truePeakRelease;
    auto& w = work;

    for (int start = 0; start < numSamples; start += sliceLength)
    {
        const int n = std::min (sliceLength, numSamples - start);
        float* x[maxChannels] = { channels[0] + start, numChannels > 1 ? channels[1] + start : nullptr };

        // The weighted power of each sample, summed over the channels (in
        // one loop, so the channels' filter recursions overlap).
        {
            auto shelf0 = shelfStates[0], highPass0 = highPassStates[0];
            auto shelf1 = shelfStates[1], highPass1 = highPassStates[1];
            for (int i = 0; i < n; ++i)
            {
                const auto k0 = highPass0.process (highPass, shelf0.process (shelf, x[0][i]));
                auto power = k0 * k0;
                if constexpr (numChannels > 1)
                {
                    const auto k1 = highPass1.process (highPass, shelf1.process (shelf, x[1][i]));
                    power += k1 * k1;
                }
                w.weighted[i] = power;
            }
            shelfStates[0] = shelf0;
            highPassStates[0] = highPass0;
            shelfStates[1] = shelf1;
            highPassStates[1] = highPass1;
        }

        // The 400 ms loudness, the gain it asks for, and the gain followed over 2 s.
        auto ms = meanSquare;
        auto g = gain;
        const auto newShare = 1.0 - a;
        const auto targetShare = 1.0f - b;
        for (int i = 0; i < n; ++i)
        {
            ms = (double) w.weighted[i] * newShare + ms * a;
            g = target (ms) * targetShare + g * b;
            w.gains[i] = g;
        }
        meanSquare = ms;
        gain = g;

        // The largest estimated peak of the gained input over the channels:
        // each channel's gained samples follow its last three in one row.
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* y = w.gained;
            const auto& h = history[(size_t) ch];
            y[0] = h[0];
            y[1] = h[1];
            y[2] = h[2];
            for (int i = 0; i < n; ++i)
                y[i + 3] = x[ch][i] * w.gains[i];

            for (int i = 0; i < n; ++i)
            {
                const auto p = segmentPeak (y[i], y[i + 1], y[i + 2], y[i + 3]);
                w.peaks[i] = ch == 0 ? p : std::max (w.peaks[i], p);
            }
            history[(size_t) ch] = { y[n], y[n + 1], y[n + 2] };
        }

        // The gain that keeps the estimated peaks under the ceiling, followed.
        for (int i = 0; i < n; ++i)
            w.peaks[i] = w.peaks[i] > ceiling ? ceiling / w.peaks[i] : 1.0f;

        // (The follower is written as wanted + k (tp - wanted), which keeps
        // the difference off the path through k; the choice of k is nearly
        // always the same from sample to sample, so a branch predicts well.)
        auto tp = truePeakGain;
        for (int i = 0; i < n; ++i)
        {
            const auto wanted = w.peaks[i];
            const auto k = tp > wanted ? attack : release;
            tp = wanted + k * (tp - wanted);
            w.gains[i] *= tp;
        }
        truePeakGain = tp;

        // Out of the look-ahead ring, gained and held to the ceiling; the
        // input takes its place. The ring is walked in runs without a wrap.
        for (int done = 0; done < n;)
        {
            const int run = std::min (n - done, lookAhead - writeIndex);
            for (int ch = 0; ch < numChannels; ++ch)
            {
                float* __restrict ring = rings.data() + ch * lookAhead + writeIndex;
                float* __restrict io = x[ch] + done;
                const float* __restrict outGain = w.gains + done;
                for (int i = 0; i < run; ++i)
                {
                    const auto y = ring[i] * outGain[i];
                    ring[i] = io[i];
                    io[i] = std::min (ceiling, std::max (-ceiling, y));
                }
            }
            done += run;
            writeIndex = writeIndex + run == lookAhead ? 0 : writeIndex + run;
        }
    }
}

void LoudnessNormaliser::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto numChannels = std::min (channelsPrepared, (int) block.getNumChannels());
    const auto numSamples = (int) block.getNumSamples();
    if (numChannels == 0 || numSamples == 0 || rings.empty())
        return;

    const auto& s = settings.take();
    float* channels[maxChannels] = { block.getChannelPointer (0), numChannels > 1 ? block.getChannelPointer (1) : nullptr };

    if (! primed)
        estimateFromStart (channels, numChannels, numSamples, TargetGain (s));

    if (numChannels > 1)
        run<2> (channels, numSamples, s);
    else
        run<1> (channels, numSamples, s);

    // A non-finite sample would stay in the weighting filters and the measure
    // for good and freeze the gain; the measure starts over instead.
    if (! std::isfinite (meanSquare) || ! std::isfinite (gain) || ! std::isfinite (truePeakGain))
        reset();

    masterLoudnessLufs.store ((float) lufsOf (std::max (meanSquare, 1.0e-9)), std::memory_order_relaxed);
}

void LoudnessNormaliser::processDelayOnly (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (! rings.empty())
        delayThroughRings (rings.data(), lookAhead, channelsPrepared, writeIndex, block);
}
