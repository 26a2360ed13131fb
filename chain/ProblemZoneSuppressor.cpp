#include "chain/ProblemZoneSuppressor.h"

#include "chain/FastMath.h"
#include "chain/VectorLanes.h"

#include <algorithm>
#include <cmath>

void ProblemZoneSuppressor::prepare (const juce::dsp::ProcessSpec& spec)
{
    const auto rate = spec.sampleRate > 0.0 ? spec.sampleRate : 44100.0;

    attack = 1.0 - std::exp (-1.0 / (rate * 0.005));
    release = 1.0 - std::exp (-1.0 / (rate * 0.05));
    cutSmoothing = 1.0 - std::exp (-1.0 / (rate * 0.01));

    for (size_t b = 0; b < bands.size(); ++b)
    {
        auto& band = bands[b];
        // Kept under Nyquist so a low host rate cannot turn a band inside out.
        const auto frequency = std::min (bandFrequencies[b], 0.45 * rate);
        const auto omega = 2.0 * juce::MathConstants<double>::pi * frequency / rate;
        band.cosOmega = std::cos (omega);
        band.alpha = std::sin (omega) / 8.0; // Q 4

        const auto norm = 1.0 / (1.0 + band.alpha);
        band.detector = { band.alpha * norm, 0.0, -band.alpha * norm, -2.0 * band.cosOmega * norm, (1.0 - band.alpha) * norm };
    }

    scratch.setSize (1, std::max (1, (int) spec.maximumBlockSize));
    reset();
}

void ProblemZoneSuppressor::reset() noexcept
{
    for (auto& band : bands)
    {
        band.detectorState = {};
        band.cut = {};
        band.cutStates = {};
        band.bandEnvelope = 0.0;
        band.smoothedCutDb = band.appliedCutDb = 0.0;
    }

    // A cut filter starts flat.
    for (int b = 0; b < numBands; ++b)
    {
        bands[(size_t) b].cut = {};
        bellLanes[b][0] = quenta::lanes::splat2 (1.0);

        for (int k = 1; k < 5; ++k)
            bellLanes[b][k] = quenta::lanes::splat2 (0.0);
    }

    fullEnvelope = 0.0;

    scratch.clear();
}

ProblemZoneSuppressor::Biquad ProblemZoneSuppressor::bellCut (const Band& band, double cutDb) noexcept
{
    const auto A = std::pow (10.0, -cutDb / 40.0);
    const auto norm = 1.0 / (1.0 + band.alpha / A);
    const auto b1 = -2.0 * band.cosOmega * norm;
    return { (1.0 + band.alpha * A) * norm, b1, (1.0 - band.alpha * A) * norm, b1, (1.0 - band.alpha / A) * norm };
}

void ProblemZoneSuppressor::process (const juce::dsp::AudioBlock<float>& block) noexcept
{
    const auto strength = amount.load (std::memory_order_relaxed);
    const auto numChannels = (int) block.getNumChannels();

    if (! (strength > 0.001f) || numChannels < 1 || numChannels > 2)
        return;

    // A block longer than prepared runs in slices of the scratch buffer; all
    // state moves sample by sample, so the result is the same.
    const auto numSamples = (int) block.getNumSamples();
    const auto capacity = scratch.getNumSamples();

    for (int start = 0; start < numSamples; start += capacity)
        processSlice (block, start, std::min (capacity, numSamples - start), strength);
}

namespace
{
// mono := (left + right) / 2 in one pass, or left alone.
QUENTA_VECTOR_KERNEL
void mixToMono (const float* __restrict left, const float* __restrict right, float* __restrict mono, int count) noexcept
{
    if (right == nullptr)
    {
        std::copy (left, left + count, mono);
        return;
    }

    for (int i = 0; i < count; ++i)
        mono[i] = (left[i] + right[i]) * 0.5f;
}
} // namespace

void ProblemZoneSuppressor::processSlice (const juce::dsp::AudioBlock<float>& block, int start, int count, float strength) noexcept
{
    const auto numChannels = (int) block.getNumChannels();
    auto* mono = scratch.getWritePointer (0);

    mixToMono (block.getChannelPointer (0) + start, numChannels == 2 ? block.getChannelPointer (1) + start : nullptr, mono, count);

    // Every step moves sample by sample, so running it a chunk at a time (all
    // detectors, then all cuts, their smoothing, then the bells in series)
    // gives the same result as running each band over the whole block.
    for (int offset = 0; offset < count; offset += chunkSize)
    {
        const auto n = std::min (chunkSize, count - offset);
        followLevels (mono + offset, n);
        findCuts (n, strength);
        smoothCuts (n);
        applyCuts (block.getChannelPointer (0) + start + offset,
                   numChannels > 1 ? block.getChannelPointer (1) + start + offset : nullptr, n);
    }
}

QUENTA_VECTOR_KERNEL
void ProblemZoneSuppressor::followLevels (const float* mono, int count) noexcept
{
    // The five detectors with their envelopes and the full-band envelope as
    // the lanes of two vectors: bands 0 to 3, then band 4, the full band (a
    // detector that passes the signal through unchanged) and two idle lanes.
    using namespace quenta::lanes;
    const auto att = splat4d (attack), rel = splat4d (release), offset = splat4d (1.0e-9);
    const auto attRest = splat4d (1.0 - attack), relRest = splat4d (1.0 - release);
    Double4 env[2] {}, s1[2] {}, s2[2] {}, b0[2] {}, b2[2] {}, a1[2] {}, a2[2] {};

    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = bands[(size_t) b];
        const int v = b / 4, lane = b % 4;
        env[v][lane] = band.bandEnvelope;
        s1[v][lane] = band.detectorState.s1;
        s2[v][lane] = band.detectorState.s2;
        b0[v][lane] = band.detector.b0;
        b2[v][lane] = band.detector.b2;
        a1[v][lane] = band.detector.a1;
        a2[v][lane] = band.detector.a2;
    }

    env[1][1] = fullEnvelope;
    b0[1][1] = 1.0;

    for (int i = 0; i < count; ++i)
    {
        const auto m = splat4d ((double) mono[i]);

        for (int v = 0; v < 2; ++v)
        {
            // The detector's b1 is 0. env += (|y| - env) x (attack when rising,
            // else release), taken as env x (1 - k) + |y| x k: both moves are
            // made and one taken, so the recursion is one multiply-add and a
            // blend.
            const auto y = b0[v] * m + s1[v];
            s1[v] = s2[v] - a1[v] * y;
            s2[v] = b2[v] * m - a2[v] * y;
            const auto level = abs (y);
            env[v] = select (level > env[v], env[v] * attRest + opaque (level * att), env[v] * relRest + opaque (level * rel));
        }

        store (lowLevels[i], toFloat4 (env[0] + offset));
        store (highLevels[i], toFloat4 (env[1] + offset));
    }

    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bands[(size_t) b];
        const int v = b / 4, lane = b % 4;
        band.bandEnvelope = env[v][lane];
        band.detectorState.s1 = s1[v][lane];
        band.detectorState.s2 = s2[v][lane];
    }

    fullEnvelope = env[1][1];
}

namespace
{
QUENTA_VECTOR_KERNEL
void logsOf (const float* x, float* logs, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        logs[i] = quenta::fastmath::log2 (x[i]);
}

// cut := clamp((20 log10(level / full) + 8) x strength, 0, 6), from the
// logarithms, for bands 0 to 3 (four to a sample) and band 4 (lane 0 of the
// high group, whose lane 1 is the full band).
QUENTA_VECTOR_KERNEL
void cutsFromLogs (const float (*lowLogs)[4], const float (*highLogs)[4], float (*lowCuts)[4], float* highCuts, int count,
                   float strength) noexcept
{
    constexpr float twentyLog10Of2 = 6.0205999132796239f;
    auto cutOf = [strength] (float levelLog, float fullLog)
    {
        const auto rel = (twentyLog10Of2 * (levelLog - fullLog) + 8.0f) * strength;
        return rel < 0.0f ? 0.0f : (rel > 6.0f ? 6.0f : rel);
    };

    for (int i = 0; i < count; ++i)
    {
        const auto fullLog = highLogs[i][1];

        for (int b = 0; b < 4; ++b)
            lowCuts[i][b] = cutOf (lowLogs[i][b], fullLog);

        highCuts[i] = cutOf (highLogs[i][0], fullLog);
    }
}
} // namespace

QUENTA_VECTOR_KERNEL
void ProblemZoneSuppressor::findCuts (int count, float strength) noexcept
{
    // cut := min(max(0, (20 log10(ratio) + 8) x strength), 6), ratio := (band
    // envelope + 1e-9) / (full envelope + 1e-9). The logarithm of the ratio is
    // the difference of two logarithms, so no division is needed, and none at
    // all when every band's ratios lie 1 % or more beyond the ratio where the
    // cut leaves 0 (or reaches 6 dB) over the whole chunk: the clamp gives
    // exactly 0 (or 6) there.
    using namespace quenta::lanes;
    const auto noCutEdge = (float) (0.99 * std::pow (10.0, -8.0 / 20.0));
    const auto fullCutEdge = (float) (1.01 * std::pow (10.0, (6.0 / strength - 8.0) / 20.0));
    Int4 overNoCut {}, underFullCut {};

    for (int i = 0; i < count; ++i)
    {
        const auto full = splat4 (highLevels[i][1]);
        const auto low = load<Float4> (lowLevels[i]);
        const Float4 high { highLevels[i][0], 0.0f, 0.0f, 0.0f };
        overNoCut |= (low > splat4 (noCutEdge) * full) | ((high > splat4 (noCutEdge) * full) & Int4 { -1, 0, 0, 0 }) << 1;
        underFullCut |= (low < splat4 (fullCutEdge) * full) | ((high < splat4 (fullCutEdge) * full) & Int4 { -1, 0, 0, 0 }) << 1;
    }

    const auto between = overNoCut & underFullCut;

    if ((between[0] | between[1] | between[2] | between[3]) == 0)
    {
        // Each band is either never cut or fully cut throughout.
        for (int i = 0; i < count; ++i)
        {
            for (int b = 0; b < 4; ++b)
                lowCuts[i][b] = (overNoCut[b] & 1) == 0 ? 0.0f : 6.0f;

            highCuts[i] = (overNoCut[0] & 2) == 0 ? 0.0f : 6.0f;
        }

        return;
    }

    alignas (32) float lowLogs[chunkSize][4], highLogs[chunkSize][4];
    logsOf (&lowLevels[0][0], &lowLogs[0][0], 4 * count);
    logsOf (&highLevels[0][0], &highLogs[0][0], 4 * count);
    cutsFromLogs (lowLogs, highLogs, lowCuts, highCuts, count, strength);
}

QUENTA_VECTOR_KERNEL
void ProblemZoneSuppressor::smoothCuts (int count) noexcept
{
    // smoothed += (cut - smoothed) x smoothing (as smoothed x (1 - smoothing)
    // + cut x smoothing, one multiply-add on the recursion), and a move of more than
    // 0.03 dB away from the cut in force re-makes that band's bell there.
    // Bands 0 to 3 run as four lanes, band 4 alone. Only whether any band
    // re-makes at a sample is kept: the bells find which, by the same test.
    using namespace quenta::lanes;
    const auto k = splat4d (cutSmoothing), kRest = splat4d (1.0 - cutSmoothing), threshold = splat4d (0.03);
    Double4 smoothed, applied;

    for (int b = 0; b < 4; ++b)
    {
        smoothed[b] = bands[(size_t) b].smoothedCutDb;
        applied[b] = bands[(size_t) b].appliedCutDb;
    }

    auto smoothedHigh = bands[4].smoothedCutDb, appliedHigh = bands[4].appliedCutDb;

    // The smoothing first, over the chunk: its recursion is the multiply-add
    // alone.
    for (int i = 0; i < count; ++i)
    {
        smoothed = smoothed * kRest + opaque (toDouble4 (load<Float4> (lowCuts[i])) * k);
        store (lowSmoothed[i], smoothed);

        smoothedHigh = smoothedHigh * (1.0 - cutSmoothing) + opaque ((double) highCuts[i] * cutSmoothing);
        highSmoothed[i] = smoothedHigh;
    }

    // Then the re-make test against the cut in force, which changes only at a
    // re-make, so the loop waits on nothing between two of them.
    int found = 0;

    for (int i = 0; i < count; ++i)
    {
        const auto lowNow = load<Double4> (lowSmoothed[i]);
        const Bits4 moved = abs (lowNow - applied) > threshold;
        const auto highNow = highSmoothed[i];
        const bool movedHigh = std::abs (highNow - appliedHigh) > 0.03;

        if (((moved[0] | moved[1]) | (moved[2] | moved[3])) != 0 || movedHigh)
        {
            applied = select (moved, lowNow, applied);
            appliedHigh = movedHigh ? highNow : appliedHigh;
            remakeSamples[found++] = i;
        }
    }

    numRemakes = found;

    for (int b = 0; b < 4; ++b)
        bands[(size_t) b].smoothedCutDb = smoothed[b];

    bands[4].smoothedCutDb = smoothedHigh;
}

// Kept out of line: the per-sample loop then holds its states in registers.
#if defined (__GNUC__)
__attribute__ ((noinline, cold))
#endif
void ProblemZoneSuppressor::remakeBell (int b, double cutDb) noexcept
{
    using namespace quenta::lanes;
    auto& band = bands[(size_t) b];
    band.cut = bellCut (band, cutDb);
    band.appliedCutDb = cutDb;

    const auto& c = band.cut;
    bellLanes[b][0] = splat2 (c.b0);
    bellLanes[b][1] = splat2 (c.b1);
    bellLanes[b][2] = splat2 (c.b2);
    bellLanes[b][3] = splat2 (c.a1);
    bellLanes[b][4] = splat2 (c.a2);
}

#if defined (__GNUC__)
__attribute__ ((noinline, cold))
#endif
void ProblemZoneSuppressor::remakeBells (int i) noexcept
{
    for (int b = 0; b < numBands; ++b)
    {
        const auto smoothed = b < 4 ? lowSmoothed[i][b] : highSmoothed[i];

        if (std::abs (smoothed - bands[(size_t) b].appliedCutDb) > 0.03)
            remakeBell (b, smoothed);
    }
}

QUENTA_VECTOR_KERNEL
void ProblemZoneSuppressor::applyCuts (float* left, float* right, int count) noexcept
{
    // Per sample, the bells that re-make there first, then the five bells in
    // series, in double precision from the block's float to the block's float.
    // Both channels of a bell run as the two lanes of one vector. The samples
    // between two re-makes run in a loop of their own, which calls nothing and
    // so keeps the states in registers.
    using namespace quenta::lanes;
    Double2 s1[numBands], s2[numBands];

    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = bands[(size_t) b];
        s1[b] = Double2 { band.cutStates[0].s1, band.cutStates[1].s1 };
        s2[b] = Double2 { band.cutStates[0].s2, band.cutStates[1].s2 };
    }

    int next = 0; // the next re-make in the list

    for (int i = 0; i < count;)
    {
        if (next < numRemakes && remakeSamples[next] == i)
        {
            remakeBells (i);
            ++next;
        }

        const int end = next < numRemakes ? remakeSamples[next] : count;

        for (; i < end; ++i)
        {
            Double2 x { (double) left[i], right != nullptr ? (double) right[i] : 0.0 };

            for (int b = 0; b < numBands; ++b)
            {
                // Transposed direct form II; s1 adds its input term first so the
                // recursion through y is one multiply and one subtraction long.
                const auto* c = bellLanes[b];
                const auto y = c[0] * x + s1[b];
                s1[b] = (c[1] * x + s2[b]) - c[3] * y;
                s2[b] = c[2] * x - c[4] * y;
                x = y;
            }

            left[i] = (float) x[0];

            if (right != nullptr)
                right[i] = (float) x[1];
        }
    }

    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bands[(size_t) b];
        band.cutStates[0] = { s1[b][0], s2[b][0] };

        // A mono block leaves the second channel's bell states alone.
        if (right != nullptr)
            band.cutStates[1] = { s1[b][1], s2[b][1] };
    }
}
