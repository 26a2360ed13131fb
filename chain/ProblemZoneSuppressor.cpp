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

void ProblemZoneSuppressor::processSlice (const juce::dsp::AudioBlock<float>& block, int start, int count, float strength) noexcept
{
    const auto numChannels = (int) block.getNumChannels();
    auto* mono = scratch.getWritePointer (0);

    juce::FloatVectorOperations::copy (mono, block.getChannelPointer (0) + start, count);

    if (numChannels == 2)
    {
        juce::FloatVectorOperations::add (mono, block.getChannelPointer (1) + start, count);
        juce::FloatVectorOperations::multiply (mono, 0.5f, count);
    }

    // Every step moves sample by sample, so running it a chunk at a time (all
    // detectors, then all cuts, then the bells in series) gives the same result
    // as running each band over the whole block.
    for (int offset = 0; offset < count; offset += chunkSize)
    {
        const auto n = std::min (chunkSize, count - offset);
        followLevels (mono + offset, n);
        findCuts (n, strength);
        applyCuts (block.getChannelPointer (0) + start + offset,
                   numChannels > 1 ? block.getChannelPointer (1) + start + offset : nullptr, n);
    }
}


QUENTA_VECTOR_KERNEL
void ProblemZoneSuppressor::followLevels (const float* mono, int count) noexcept
{
    // The five detectors with their envelopes and the full-band envelope, in
    // three vector pairs of lanes: bands 0 and 1, bands 2 and 3, band 4 and the
    // full band (a detector that passes the signal through unchanged).
    using namespace quenta::lanes;
    jassert (attack >= release);
    const auto att = splat2 (attack), rel = splat2 (release);
    constexpr int numPairs = 3;
    Double2 env[numPairs], s1[numPairs], s2[numPairs], b0[numPairs], b2[numPairs], a1[numPairs], a2[numPairs];

    for (int p = 0; p < numPairs; ++p)
    {
        for (int lane = 0; lane < 2; ++lane)
        {
            const int b = 2 * p + lane;

            if (b < numBands)
            {
                const auto& band = bands[(size_t) b];
                env[p][lane] = band.bandEnvelope;
                s1[p][lane] = band.detectorState.s1;
                s2[p][lane] = band.detectorState.s2;
                b0[p][lane] = band.detector.b0;
                b2[p][lane] = band.detector.b2;
                a1[p][lane] = band.detector.a1;
                a2[p][lane] = band.detector.a2;
            }
            else
            {
                env[p][lane] = fullEnvelope;
                s1[p][lane] = s2[p][lane] = 0.0;
                b0[p][lane] = 1.0;
                b2[p][lane] = a1[p][lane] = a2[p][lane] = 0.0;
            }
        }
    }

    for (int i = 0; i < count; ++i)
    {
        const auto m = splat2 ((double) mono[i]);

        for (int p = 0; p < numPairs; ++p)
        {
            // The detector's b1 is 0. env += (|y| - env) x (attack when rising,
            // else release): with attack >= release the chosen product is the
            // larger of the two, so no branch is needed.
            const auto y = b0[p] * m + s1[p];
            s1[p] = s2[p] - a1[p] * y;
            s2[p] = b2[p] * m - a2[p] * y;
            const auto delta = abs (y) - env[p];
            env[p] = env[p] + max (delta * att, delta * rel);
        }

        bandLevels[0][i] = (float) (env[0][0] + 1.0e-9);
        bandLevels[1][i] = (float) (env[0][1] + 1.0e-9);
        bandLevels[2][i] = (float) (env[1][0] + 1.0e-9);
        bandLevels[3][i] = (float) (env[1][1] + 1.0e-9);
        bandLevels[4][i] = (float) (env[2][0] + 1.0e-9);
        fullLevels[i] = (float) (env[2][1] + 1.0e-9);
    }

    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bands[(size_t) b];
        band.bandEnvelope = env[b / 2][b % 2];
        band.detectorState.s1 = s1[b / 2][b % 2];
        band.detectorState.s2 = s2[b / 2][b % 2];
    }

    fullEnvelope = env[2][1];
}

namespace
{
QUENTA_VECTOR_KERNEL
void logsOf (const float* x, float* logs, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        logs[i] = quenta::fastmath::log2 (x[i]);
}

// cut := clamp((20 log10(level / full) + 8) x strength, 0, 6), from log2(full).
QUENTA_VECTOR_KERNEL
void cutsFromLogs (const float* level, const float* fullLog, float* cut, int count, float strength) noexcept
{
    constexpr float twentyLog10Of2 = 6.0205999132796239f;

    for (int i = 0; i < count; ++i)
    {
        const auto rel = (twentyLog10Of2 * (quenta::fastmath::log2 (level[i]) - fullLog[i]) + 8.0f) * strength;
        cut[i] = rel < 0.0f ? 0.0f : (rel > 6.0f ? 6.0f : rel);
    }
}
} // namespace

void ProblemZoneSuppressor::findCuts (int count, float strength) noexcept
{
    // cut := min(max(0, (20 log10(ratio) + 8) x strength), 6), ratio := (band
    // envelope + 1e-9) / (full envelope + 1e-9). The logarithm of the ratio is
    // the difference of two logarithms, so no division is needed, and none is
    // needed at all for a band whose ratios lie 1 % or more beyond the ratio
    // where the cut leaves 0 (or reaches 6 dB) over the whole chunk: the clamp
    // gives exactly 0 (or 6) there.
    const auto noCutEdge = (float) (0.99 * std::pow (10.0, -8.0 / 20.0));
    const auto fullCutEdge = (float) (1.01 * std::pow (10.0, (6.0 / strength - 8.0) / 20.0));
    alignas (16) float fullLog[chunkSize];
    bool fullLogReady = false;

    for (int b = 0; b < numBands; ++b)
    {
        const auto* level = bandLevels[b];
        auto* cut = cuts[b];
        int overNoCut = 0, underFullCut = 0;

        for (int i = 0; i < count; ++i)
        {
            overNoCut |= level[i] > noCutEdge * fullLevels[i] ? 1 : 0;
            underFullCut |= level[i] < fullCutEdge * fullLevels[i] ? 1 : 0;
        }

        if (overNoCut == 0 || underFullCut == 0)
        {
            std::fill (cut, cut + count, overNoCut == 0 ? 0.0f : 6.0f);
            continue;
        }

        if (! fullLogReady)
        {
            logsOf (fullLevels, fullLog, count);
            fullLogReady = true;
        }

        cutsFromLogs (level, fullLog, cut, count, strength);
    }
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

QUENTA_VECTOR_KERNEL
void ProblemZoneSuppressor::applyCuts (float* left, float* right, int count) noexcept
{
    // Per sample, the five bells in series, in double precision from the
    // block's float to the block's float; the smoothed cut of each band moves
    // first and a move of more than 0.03 dB re-makes its bell. Both channels
    // of a bell run as the two lanes of one vector.
    using namespace quenta::lanes;
    const auto smoothing = cutSmoothing;
    double smoothed[numBands], applied[numBands];
    Double2 s1[numBands], s2[numBands];

    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = bands[(size_t) b];
        smoothed[b] = band.smoothedCutDb;
        applied[b] = band.appliedCutDb;
        s1[b] = Double2 { band.cutStates[0].s1, band.cutStates[1].s1 };
        s2[b] = Double2 { band.cutStates[0].s2, band.cutStates[1].s2 };
    }

    for (int i = 0; i < count; ++i)
    {
        Double2 x { (double) left[i], right != nullptr ? (double) right[i] : 0.0 };

        for (int b = 0; b < numBands; ++b)
        {
            smoothed[b] += ((double) cuts[b][i] - smoothed[b]) * smoothing;

            if (std::abs (smoothed[b] - applied[b]) > 0.03)
            {
                remakeBell (b, smoothed[b]);
                applied[b] = smoothed[b];
            }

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

    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bands[(size_t) b];
        band.smoothedCutDb = smoothed[b];
        band.appliedCutDb = applied[b];
        band.cutStates[0] = { s1[b][0], s2[b][0] };

        // A mono block leaves the second channel's bell states alone.
        if (right != nullptr)
            band.cutStates[1] = { s1[b][1], s2[b][1] };
    }
}
