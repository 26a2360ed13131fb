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

// The cap keeps the estimated peaks a tenth of a dB under the ceiling: a
// standard meter's four-times interpolator reads up to about 0.08 dB over a
// wave's peak between 13 and 17 kHz, and the ceiling holds by such a meter.
// (The shares are asked for against the loudness gain of the moment a peak
// is estimated; the few milliseconds to its way out move that gain by a few
// thousandths of a dB, which the same tenth covers.)
const float meterAllowance = std::pow (10.0f, -0.1f / 20.0f);


// The interpolator's three phases between samples, each a row of taps for
// the inputs oldest first: a 49-point Kaiser-windowed sinc (beta 6) cut at
// the input's Nyquist frequency, whose every fourth point, counted from its
// centre, gives one phase. (Its points at whole samples are the samples
// themselves.) Each row adds up to exactly 1, so a steady level reads as itself.
using InterpolatorPhases = std::array<std::array<float, 12>, 3>;

double besselI0 (double x) noexcept
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

InterpolatorPhases designInterpolator() noexcept
{
    constexpr int factor = 4, points = 49, centre = 24;
    constexpr double beta = 4.0;
    std::array<double, points> h {};
    for (int m = 0; m < points; ++m)
    {
        const auto t = (double) (m - centre) / factor;
        const auto sinc = t == 0.0 ? 1.0 : std::sin (juce::MathConstants<double>::pi * t) / (juce::MathConstants<double>::pi * t);
        const auto r = (double) (m - centre) / centre;
        h[(size_t) m] = sinc * besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta);
    }

    InterpolatorPhases phases {};
    for (int p = 1; p <= 3; ++p)
    {
        double sum = 0.0;
        for (int k = 0; k < 12; ++k)
            sum += h[(size_t) (factor * k + p)];
        // Tap k weighs the input k samples before the newest.
        for (int k = 0; k < 12; ++k)
            phases[(size_t) (p - 1)][(size_t) (11 - k)] = (float) (h[(size_t) (factor * k + p)] / sum);
    }
    return phases;
}

// The highest value of the parabola through three evenly spaced magnitudes
// when the middle one is the largest, else the middle one.
inline float parabolaTop (float before, float at, float after) noexcept
{
    const auto bend = 2.0f * at - before - after;
    const auto rise = before - after;
    return at >= before && at >= after && bend > 0.0f ? at + rise * rise / (8.0f * bend) : at;
}

const InterpolatorPhases& interpolatorPhases() noexcept
{
    static const InterpolatorPhases phases = designInterpolator();
    return phases;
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
    peakRelease = (float) std::exp (-1.0 / (sampleRate * 0.1));
    primingSamples = (juce::int64) std::floor (sampleRate * 0.4);
    // Shorter runs of silent samples are a wave's crossings and the gaps
    // of the program itself.
    silenceBridge = std::max (1, (int) std::floor (sampleRate * 0.01));

    // The audio leaves `lookAhead` steps after it arrived, and a step's
    // estimate covers the stretch from `interpolatorDelay` samples back to
    // the one after (a quarter sample either side with the parabolas): every
    // gain asked for must have reached the cap, held and ramped in full, by
    // the time the samples around its stretch come out.
    interpolatorPhases();
    rampLength = std::max (1, lookAhead - interpolatorDelay);
    holdLength = rampLength + 2;
    held.assign ((size_t) holdLength + 1, Held { 1.0f, 0 });
    ramp.assign ((size_t) rampLength, 1.0f);

    reset();
}

void LoudnessNormaliser::reset() noexcept
{
    for (auto& s : shelfStates)
        s.reset();
    for (auto& s : highPassStates)
        s.reset();
    meanSquare = heardMeanSquare = 1.0e-7;
    primed = false;
    rawSum = 0.0;
    rawFrames = 0;
    gain = 1.0f;
    silentRun = 0;
    std::fill (rings.begin(), rings.end(), 0.0f);
    writeIndex = 0;
    for (auto& h : history)
        h.fill (0.0f);
    lastPoint.fill (0.0f);
    heldFirst = heldCount = 0;
    // What the ramp starts from never reaches the output: the look-ahead
    // ring starts silent, and the ramp fills with real steps before its end.
    std::fill (ramp.begin(), ramp.end(), 1.0f);
    rampIndex = 0;
    rampSum = (double) ramp.size();
    step = 0;
    stepsUnasked = 0;
    peakShare = 1.0f;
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
        meanSquare = heardMeanSquare = rawSum / (double) rawFrames;
        gain = target (meanSquare);
    }

    if (rawFrames >= primingSamples)
        primed = true;
}

// One slice of the block in passes, each a short recursion or a loop that
// vectorises: the weighting, the loudness and gain followers, the input's
// oversampled peaks, the true-peak cap, then the delayed output. Every
// sample sees the same arithmetic in the same order as a single per-sample
// loop would do; split up, the long chain from a sample to its output gain
// no longer holds back the next sample.
template <int numChannels>
QUENTA_VECTOR_KERNEL
void LoudnessNormaliser::run (float* const* channels, int numSamples, const Settings& s) noexcept
{
    const TargetGain target (s);
    const auto ceiling = std::max (0.0f, s.truePeakCeiling);
    const auto aim = ceiling * meterAllowance;
    const auto a = integration;
    const auto b = gainSmoothing;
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

        // The 400 ms loudness, the gain it asks for, and the gain followed
        // over 2 s. Both hold through silence (a break in the song) and while
        // the host's transport stands still: measured on, the tails and the
        // silence of a stop would pull the loudness down and the gain with
        // it, and the program would come back at another level than it left.
        // What is heard is measured on all the same, for the readout.
        auto ms = meanSquare;
        auto heard = heardMeanSquare;
        auto g = gain;
        auto quiet = silentRun;
        const auto newShare = 1.0 - a;
        const auto targetShare = 1.0f - b;
        const auto bridge = programStopped ? -1 : silenceBridge;
        for (int i = 0; i < n; ++i)
        {
            const auto power = (double) w.weighted[i] * newShare;
            heard = power + heard * a;
            quiet = w.weighted[i] < silentMeanSquare ? quiet + 1 : 0;
            if (quiet <= bridge)
            {
                ms = power + ms * a;
                g = target (ms) * targetShare + g * b;
            }
            w.gains[i] = g;
        }
        meanSquare = ms;
        heardMeanSquare = heard;
        gain = g;
        silentRun = quiet;

        // The largest estimated peak over the channels at each step: the
        // sample `interpolatorDelay` back and the three points after it, each
        // channel's inputs following its last ones in one row.
        const auto& phases = interpolatorPhases();
        float largestGain = 0.0f;
        for (int i = 0; i < n; ++i)
            largestGain = std::max (largestGain, w.gains[i]);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* in = w.input;
            std::copy (history[(size_t) ch].begin(), history[(size_t) ch].end(), in);
            std::copy (x[ch], x[ch] + n, in + interpolatorTaps - 1);

            for (int p = 0; p < 3; ++p)
            {
                auto* y = w.between[p];
                std::fill (y, y + n, 0.0f);
                for (int k = 0; k < interpolatorTaps; ++k)
                {
                    const auto c = phases[(size_t) p][(size_t) k];
                    for (int i = 0; i < n; ++i)
                        y[i] += c * in[i + k];
                }
            }

            // Each point with the points either side of it: where it is the
            // largest of the three, the wave's peak lies within a quarter
            // sample of it and the top of the parabola through them finds
            // it (the points alone miss up to a sixth of a dB at 12 kHz).
            // The top is at most an eighth above the point, so a channel whose
            // points all stay that far under the aim needs no parabolas.
            const auto* sample = in + interpolatorTaps - 1 - interpolatorDelay;
            const auto* first = w.between[0];
            const auto* second = w.between[1];
            const auto* third = w.between[2];
            auto* points = w.points;
            float loudest = 0.0f;
            for (int i = 0; i < n; ++i)
            {
                points[i] = std::max (std::max (std::abs (sample[i]), std::abs (first[i])),
                                      std::max (std::abs (second[i]), std::abs (third[i])));
                loudest = std::max (loudest, points[i]);
            }

            if (loudest * 1.125f * largestGain > aim)
            {
                auto* previous = w.previous;
                previous[0] = lastPoint[(size_t) ch];
                std::copy (third, third + n - 1, previous + 1);
                for (int i = 0; i < n; ++i)
                {
                    const float p[6] { std::abs (previous[i]), std::abs (sample[i]),  std::abs (first[i]),
                                       std::abs (second[i]),   std::abs (third[i]),   std::abs (sample[i + 1]) };
                    points[i] = std::max (std::max (parabolaTop (p[0], p[1], p[2]), parabolaTop (p[1], p[2], p[3])),
                                          std::max (parabolaTop (p[2], p[3], p[4]), parabolaTop (p[3], p[4], p[5])));
                }
            }

            for (int i = 0; i < n; ++i)
                w.peaks[i] = ch == 0 ? points[i] : std::max (w.peaks[i], points[i]);
            lastPoint[(size_t) ch] = third[n - 1];
            std::copy (in + n, in + n + interpolatorTaps - 1, history[(size_t) ch].begin());
        }

        // The share of the loudness gain each step's peak leaves under the
        // aim, through the cap; the share in force follows the cap down at
        // once (the cap is already a ramp) and back up over the release.
        bool asking = false;
        for (int i = 0; i < n; ++i)
        {
            const auto gained = w.peaks[i] * w.gains[i];
            w.peaks[i] = gained > aim ? aim / gained : 1.0f;
            asking = asking || gained > aim;
        }

        if (! asking && stepsUnasked >= holdLength + rampLength && peakShare == 1.0f)
        {
            // Nothing asked for in this slice or long enough before it: the
            // hold and the ramp are all ones, and the loudness gain passes.
            heldCount = 0;
            rampSum = (double) rampLength;
            step += n;
            stepsUnasked += n;
        }
        else
        {
            auto share = peakShare;
            for (int i = 0; i < n; ++i)
            {
                const auto asked = w.peaks[i];
                stepsUnasked = asked < 1.0f ? 0 : stepsUnasked + 1;
                const auto allowed = capAfter (asked);
                share = allowed < share ? allowed : allowed + peakRelease * (share - allowed);
                // A release that has all but arrived arrives (a millionth of
                // the gain, far under anything audible), so the quiet path
                // above can take over.
                if (allowed == 1.0f && share > 0.999999f)
                    share = 1.0f;
                w.gains[i] *= share;
            }
            peakShare = share;
        }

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

float LoudnessNormaliser::capAfter (float asked) noexcept
{
    // The hold: the smallest share asked for over the last `holdLength`
    // steps, kept as a ring of candidates whose shares rise from the front,
    // so the front is the smallest and each step adds and drops at most a few.
    const auto size = (int) held.size();
    while (heldCount > 0 && held[(size_t) ((heldFirst + heldCount - 1) % size)].share >= asked)
        --heldCount;
    held[(size_t) ((heldFirst + heldCount) % size)] = { asked, step };
    ++heldCount;
    if (held[(size_t) heldFirst].step <= step - holdLength)
    {
        heldFirst = (heldFirst + 1) % size;
        --heldCount;
    }
    ++step;

    // The ramp: the mean of the last `rampLength` holds.
    const auto hold = held[(size_t) heldFirst].share;
    rampSum += (double) hold - (double) ramp[(size_t) rampIndex];
    ramp[(size_t) rampIndex] = hold;
    rampIndex = rampIndex + 1 == rampLength ? 0 : rampIndex + 1;

    return (float) (rampSum / rampLength);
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
    if (! std::isfinite (meanSquare) || ! std::isfinite (heardMeanSquare) || ! std::isfinite (gain) || ! std::isfinite (peakShare)
        || ! std::isfinite (rampSum))
        reset();

    masterLoudnessLufs.store ((float) lufsOf (std::max (heardMeanSquare, 1.0e-9)), std::memory_order_relaxed);
}

void LoudnessNormaliser::processDelayOnly (const juce::dsp::AudioBlock<float>& block) noexcept
{
    if (! rings.empty())
        delayThroughRings (rings.data(), lookAhead, channelsPrepared, writeIndex, block);
}
