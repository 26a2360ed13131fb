/*
 * Runs a mono or stereo reverb that follows the arithmetic of the framework's reverb. Each channel
 * has eight damped feedback combs in parallel, then four all-passes in series, and the two wet
 * signals are cross-mixed with the dry input. setSampleRate scales every delay line from fixed
 * lengths and packs them all into one storage vector, and setParameters sets targets for the
 * smoothed values. processStereo and processMono cut the buffer into chunks no longer than the
 * shortest line and pass each one to processChunk, which runs the combs with one of three lane
 * layouts, then the all-passes, then the mix. Line indices and the combs' memories in combLast
 * carry over from one chunk to the next.
 */
#include "chain/FreeverbStereo.h"

#include "chain/VectorLanes.h"

#include <algorithm>

#if QUENTA_WIDE_LANES
 #include <immintrin.h>
#endif

namespace
{
using Lanes = quenta::lanes::Float4;
using quenta::lanes::splat4;

inline Lanes loadLanes (const float* p) noexcept { return quenta::lanes::load<Lanes> (p); }
inline void storeLanes (float* p, const Lanes& v) noexcept { quenta::lanes::store (p, v); }

#if defined (__clang__)
 // Indices 0 to 3 pick lanes of a and indices 4 to 7 pick lanes of b; each compiler gets its own
 // builtin, and any other compiler gets the scalar pick below.
 #define QUENTA_LANE_SHUFFLE(a, b, i0, i1, i2, i3) __builtin_shufflevector (a, b, i0, i1, i2, i3)
#elif defined (__GNUC__)
// GCC's shuffle takes its indices as an integer vector of the same width as the four floats.
typedef int LaneIndices __attribute__ ((vector_size (16)));
 #define QUENTA_LANE_SHUFFLE(a, b, i0, i1, i2, i3) __builtin_shuffle (a, b, LaneIndices { i0, i1, i2, i3 })
#else
inline Lanes shuffleLanes (const Lanes& a, const Lanes& b, int i0, int i1, int i2, int i3) noexcept
{
    auto pick = [&] (int i) { return i < 4 ? a[i] : b[i - 4]; };
    return Lanes { { pick (i0), pick (i1), pick (i2), pick (i3) } };
}
 #define QUENTA_LANE_SHUFFLE(a, b, i0, i1, i2, i3) shuffleLanes (a, b, i0, i1, i2, i3)
#endif

// Rows a..d become columns: a'[k] = (a[k], b[k], c[k], d[k]) for k = 0..3.
inline void transpose (Lanes& a, Lanes& b, Lanes& c, Lanes& d) noexcept
{
    // Traced: t0 = (a0, b0, a1, b1), t1 = (a2, b2, a3, b3), t2 = (c0, d0, c1, d1), t3 = (c2, d2,
    // c3, d3); the second round then gives a = (a0, b0, c0, d0), b = (a1, b1, c1, d1), and so on.
    const Lanes t0 = QUENTA_LANE_SHUFFLE (a, b, 0, 4, 1, 5);
    const Lanes t1 = QUENTA_LANE_SHUFFLE (a, b, 2, 6, 3, 7);
    const Lanes t2 = QUENTA_LANE_SHUFFLE (c, d, 0, 4, 1, 5);
    const Lanes t3 = QUENTA_LANE_SHUFFLE (c, d, 2, 6, 3, 7);
    a = QUENTA_LANE_SHUFFLE (t0, t2, 0, 1, 4, 5);
    b = QUENTA_LANE_SHUFFLE (t0, t2, 2, 3, 6, 7);
    c = QUENTA_LANE_SHUFFLE (t1, t3, 0, 1, 4, 5);
    d = QUENTA_LANE_SHUFFLE (t1, t3, 2, 3, 6, 7);
}

// Delay lengths in samples at 44100 Hz; setSampleRate scales them to the actual rate, and the
// right channel's lines are stereoSpread samples longer.
constexpr int combTunings[] { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 }; // at 44100 Hz
constexpr int allPassTunings[] { 556, 441, 341, 225 };
constexpr int stereoSpread = 23;

// One comb step of the framework's reverb for four combs side by side:
// out := line; last := out (1 - damp) + last damp; line := in + last feedback.
// (On x86 the framework also adds and takes away 0.1 after each step to flush
// denormals; the render thread runs with denormals flushed already, so that is
// left out here, which moves the output by float rounding only.)
inline Lanes combStep (Lanes out, Lanes& last, Lanes in, Lanes oneMinusDamp, Lanes damp, Lanes feedback) noexcept
{
    // out is the value read from the line; the returned value is what gets written back at the
    // same position.
    last = (out * oneMinusDamp) + (last * damp);
    return in + (last * feedback);
}
} // namespace

// setParameters runs first so the resets inside setSampleRate start each smoothed value at its
// target, with no glide from zero.
FreeverbStereo::FreeverbStereo()
{
    // The framework's reverb starts from its default parameters at 44.1 kHz.
    setParameters (Parameters());
    setSampleRate (44100.0);
}

void FreeverbStereo::setParameters (const Parameters& newParameters) noexcept
{
    const float wetScaleFactor = 3.0f;
    const float dryScaleFactor = 2.0f;
    const bool frozen = newParameters.freezeMode >= 0.5f;

    // Example: wetLevel 0.33 and width 1 give wet = 0.99, wet1 = 0.99 and wet2 = 0; width 0 gives
    // wet1 = wet2 = 0.495.
    const float wet = newParameters.wetLevel * wetScaleFactor;
    dryGain.setTargetValue (newParameters.dryLevel * dryScaleFactor);
    wetGain1.setTargetValue (0.5f * wet * (1.0f + newParameters.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - newParameters.width));

    // Unlike the other values, the input gain is not smoothed, so it changes at the start of the
    // next chunk. Freezing stops new input while feedback 1 and damping 0 keep the lines
    // circulating unchanged.
    gain = frozen ? 0.0f : 0.015f;
    parameters = newParameters;

    const float roomScaleFactor = 0.28f;
    const float roomOffset = 0.7f;
    const float dampScaleFactor = 0.4f;
    damping.setTargetValue (frozen ? 0.0f : parameters.damping * dampScaleFactor);
    // Example: roomSize 0.5 gives feedback 0.5 x 0.28 + 0.7 = 0.84, and damping 0.5 gives 0.2.
    feedback.setTargetValue (frozen ? 1.0f : parameters.roomSize * roomScaleFactor + roomOffset);
}

void FreeverbStereo::setSampleRate (double sampleRate)
{
    jassert (sampleRate > 0);
    // The rate is truncated to whole hertz before the lengths are scaled.
    const int intSampleRate = (int) sampleRate;
    int total = 0;
    int shortest = maxChunk;

    auto place = [&] (Line& line, int tuning)
    {
        // Example: at 48000 Hz, 48000 x 1116 / 44100 = 1214.69 truncates to 1214. The floor of 1
        // keeps every line non-empty at very low rates.
        const int size = std::max (1, (intSampleRate * tuning) / 44100);

        // A line that keeps its length keeps its position; a line whose length changes restarts at
        // 0, so its index can never lie past its new end.
        if (size != line.size)
            line.index = 0;

        line.size = size;
        // Lines sit back to back in storage: channel 0's combs and all-passes, then channel 1's,
        // each starting at the running total.
        line.offset = total;
        total += size;
        shortest = std::min (shortest, size);
    };

    for (int ch = 0; ch < 2; ++ch)
    {
        for (int i = 0; i < numCombs; ++i)
            place (combs[(size_t) ch][(size_t) i], combTunings[i] + ch * stereoSpread);

        for (int i = 0; i < numAllPasses; ++i)
            place (allPasses[(size_t) ch][(size_t) i], allPassTunings[i] + ch * stereoSpread);
    }

    storage.assign ((size_t) total, 0.0f);
    // Because shortest starts at maxChunk, a chunk never exceeds maxChunk or the shortest line, so
    // every line wraps at most once within a chunk.
    chunkLimit = std::max (1, shortest);

    // 10 ms glides: at 48 kHz each smoothed value takes 480 samples to reach a new target.
    const double smoothTime = 0.01;
    damping.reset (sampleRate, smoothTime);
    feedback.reset (sampleRate, smoothTime);
    dryGain.reset (sampleRate, smoothTime);
    wetGain1.reset (sampleRate, smoothTime);
    wetGain2.reset (sampleRate, smoothTime);

    reset();
}

// Silences the lines and the combs' damping memories; line positions and the smoothed values are
// left where they are.
void FreeverbStereo::reset() noexcept
{
    std::fill (storage.begin(), storage.end(), 0.0f);

    for (auto& channel : combLast)
        channel.fill (0.0f);
}

void FreeverbStereo::processStereo (float* left, float* right, int numSamples) noexcept
{
    jassert (left != nullptr && right != nullptr);

    for (int start = 0; start < numSamples; start += chunkLimit)
        processChunk (left + start, right + start, std::min (chunkLimit, numSamples - start), true);
}

void FreeverbStereo::processMono (float* samples, int numSamples) noexcept
{
    jassert (samples != nullptr);

    // Passing a null right channel is safe because processChunk reads and writes the second
    // pointer only when stereo is true.
    for (int start = 0; start < numSamples; start += chunkLimit)
        processChunk (samples + start, nullptr, std::min (chunkLimit, numSamples - start), false);
}

// Uses the scratch arrays inputChunk, dampChunk and feedbackChunk, and fills combSums, for n
// samples; n must not exceed chunkLimit.
QUENTA_VECTOR_KERNEL
void FreeverbStereo::processChunk (float* left, float* right, int n, bool stereo) noexcept
{
    auto* input = inputChunk.data();
    auto* damp = dampChunk.data();
    auto* feedbackLevel = feedbackChunk.data();

    if (stereo)
    {
        // The combs hear the scaled sum of both channels, e.g. with gain 0.015 a sample of 1 on
        // each side feeds in 0.03.
        for (int i = 0; i < n; ++i)
            input[i] = (left[i] + right[i]) * gain;
    }
    else
    {
        for (int i = 0; i < n; ++i)
            input[i] = left[i] * gain;
    }

    // Steady unless a glide runs at the start of the chunk (it may end within).
    const bool steady = ! (damping.isSmoothing() || feedback.isSmoothing());

    // While either value glides, each sample takes its own step, so the glide advances by n steps
    // in this chunk; otherwise every sample gets the target, and the wide path can then keep the
    // first value for the whole chunk.
    if (! steady)
    {
        for (int i = 0; i < n; ++i)
        {
            damp[i] = damping.getNextValue();
            feedbackLevel[i] = feedback.getNextValue();
        }
    }
    else
    {
        std::fill (damp, damp + n, damping.getTargetValue());
        std::fill (feedbackLevel, feedbackLevel + n, feedback.getTargetValue());
    }

    // The wide path runs each channel's eight combs as one eight-lane vector. Otherwise a single
    // runCombs call covers both channels (four groups) or channel 0 alone (two groups).
    if (wideLanes)
    {
        runCombsWide (0, input, damp, feedbackLevel, n, steady);

        if (stereo)
            runCombsWide (1, input, damp, feedbackLevel, n, steady);
    }
    else if (stereo)
    {
        runStereoCombs (input, damp, feedbackLevel, n);
    }
    else
    {
        runMonoCombs (input, damp, feedbackLevel, n);
    }

    // Each channel's comb sum goes through that channel's all-passes in place and becomes its wet
    // signal.
    auto* outL = combSums[0].data();
    auto* outR = combSums[1].data();
    runAllPasses (outL, 0, n);

    if (stereo)
    {
        runAllPasses (outR, 1, n);

        // With no gain gliding, the targets are read once; the arithmetic is the same as in the
        // per-sample branch below.
        if (! dryGain.isSmoothing() && ! wetGain1.isSmoothing() && ! wetGain2.isSmoothing())
        {
            const float dry = dryGain.getTargetValue(), wet1 = wetGain1.getTargetValue(), wet2 = wetGain2.getTargetValue();

            for (int i = 0; i < n; ++i)
            {
                const auto l = left[i], r = right[i];
                // Each output takes its own wet signal at wet1 and the other channel's at wet2, so
                // width 1 keeps the sides apart and width 0 sends both the same mix.
                left[i] = outL[i] * wet1 + outR[i] * wet2 + l * dry;
                right[i] = outR[i] * wet1 + outL[i] * wet2 + r * dry;
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                const float dry = dryGain.getNextValue();
                const float wet1 = wetGain1.getNextValue();
                const float wet2 = wetGain2.getNextValue();
                const auto l = left[i], r = right[i];
                left[i] = outL[i] * wet1 + outR[i] * wet2 + l * dry;
                right[i] = outR[i] * wet1 + outL[i] * wet2 + r * dry;
            }
        }
    }
    else
    {
        // The mono path leaves the second wet gain where it is, as the framework's does.
        for (int i = 0; i < n; ++i)
        {
            const float dry = dryGain.getNextValue();
            const float wet1 = wetGain1.getNextValue();
            left[i] = outL[i] * wet1 + left[i] * dry;
        }
    }
}

// The combs of one channel (two groups of four) or both (four groups): group
// g holds channel g / 2, combs 4 (g % 2) .. 4 (g % 2) + 3. Within a stretch
// where no line wraps, four samples go at once: each comb's four outputs load
// as one vector, a transpose turns them into four per-sample vectors of the
// group's combs, the four steps run, and a transpose turns the written values
// back. Each channel's sum adds its combs in the framework's order.
template <int numGroups>
forcedinline void FreeverbStereo::runCombs (const float* input, const float* damp, const float* feedbackLevel, int n) noexcept
{
    // last[g] holds the damping memories of group g's four combs, one per lane; lines[g][k] points
    // at comb k of group g at its current index.
    Lanes last[4] {};
    float* lines[4][4] {};

    // Group g belongs to channel g >> 1 and starts at comb (g & 1) x 4; for example group 3 is
    // channel 1, combs 4 to 7.
    for (int g = 0; g < numGroups; ++g)
        last[g] = loadLanes (combLast[(size_t) (g >> 1)].data() + (g & 1) * 4);

    auto* sums0 = combSums[0].data();
    auto* sums1 = combSums[1].data();

    for (int position = 0; position < n;)
    {
        // A stretch ends at the chunk's end or at the first wrap of any comb in use, so the
        // pointers stay contiguous within it.
        int stretch = n - position;

        for (int g = 0; g < numGroups; ++g)
        {
            for (int k = 0; k < 4; ++k)
            {
                const auto& line = combs[(size_t) (g >> 1)][(size_t) ((g & 1) * 4 + k)];
                stretch = std::min (stretch, line.size - line.index);
                lines[g][k] = lineData (line) + line.index;
            }
        }

        int i = 0;

        for (; i + 4 <= stretch; i += 4)
        {
            const int s = position + i;
            const Lanes in4 = loadLanes (input + s), damp4 = loadLanes (damp + s), feedback4 = loadLanes (feedbackLevel + s);
            Lanes in[4], d[4], oneMinusD[4], f[4];

            for (int t = 0; t < 4; ++t)
            {
                // Each of the four samples gets its own vectors, with that sample's input, damping
                // and feedback in all four lanes.
                in[t] = splat4 (in4[t]);
                d[t] = splat4 (damp4[t]);
                oneMinusD[t] = splat4 (1.0f - damp4[t]);
                f[t] = splat4 (feedback4[t]);
            }

            Lanes sum[2] { splat4 (0.0f), splat4 (0.0f) };

            // Written out per group (not as a loop) so the states stay in registers.
            auto runGroup = [&] (int g)
            {
                Lanes r0 = loadLanes (lines[g][0] + i), r1 = loadLanes (lines[g][1] + i),
                      r2 = loadLanes (lines[g][2] + i), r3 = loadLanes (lines[g][3] + i);

                // Before the transpose, r0 to r3 hold combs 0 to 3 at samples i to i + 3, so
                // adding them lane by lane sums each sample's comb outputs. Group 1 then adds
                // combs 4 to 7 to the same sum.
                auto& channelSum = sum[g >> 1];
                channelSum += r0;
                channelSum += r1;
                channelSum += r2;
                channelSum += r3;

                // After this transpose r0 to r3 are samples i to i + 3 across the four combs. They
                // must step in that order because last[g] carries each sample's memory into the
                // next.
                transpose (r0, r1, r2, r3);
                r0 = combStep (r0, last[g], in[0], oneMinusD[0], d[0], f[0]);
                r1 = combStep (r1, last[g], in[1], oneMinusD[1], d[1], f[1]);
                r2 = combStep (r2, last[g], in[2], oneMinusD[2], d[2], f[2]);
                r3 = combStep (r3, last[g], in[3], oneMinusD[3], d[3], f[3]);
                transpose (r0, r1, r2, r3);

                storeLanes (lines[g][0] + i, r0);
                storeLanes (lines[g][1] + i, r1);
                storeLanes (lines[g][2] + i, r2);
                storeLanes (lines[g][3] + i, r3);
            };

            runGroup (0);
            runGroup (1);

            if constexpr (numGroups > 2)
            {
                runGroup (2);
                runGroup (3);
            }

            storeLanes (sums0 + s, sum[0]);

            if constexpr (numGroups > 2)
                storeLanes (sums1 + s, sum[1]);
        }

        // The zero to three samples left before the stretch ends run one at a time with the same
        // arithmetic.
        for (; i < stretch; ++i)
        {
            const int s = position + i;
            const Lanes in = splat4 (input[s]), d = splat4 (damp[s]), oneMinusD = splat4 (1.0f - damp[s]), f = splat4 (feedbackLevel[s]);
            float sum[2] { 0.0f, 0.0f };

            for (int g = 0; g < numGroups; ++g)
            {
                const Lanes out { lines[g][0][i], lines[g][1][i], lines[g][2][i], lines[g][3][i] };
                auto& channelSum = sum[g >> 1];

                for (int k = 0; k < 4; ++k)
                    channelSum += out[k];

                const Lanes written = combStep (out, last[g], in, oneMinusD, d, f);

                for (int k = 0; k < 4; ++k)
                    lines[g][k][i] = written[k];
            }

            sums0[s] = sum[0];

            if (numGroups > 2)
                sums1[s] = sum[1];
        }

        // No index can pass its line's size, because the stretch was limited by every line's
        // remaining length; a line that reaches its end wraps to 0.
        for (int g = 0; g < numGroups; ++g)
        {
            for (int k = 0; k < 4; ++k)
            {
                auto& line = combs[(size_t) (g >> 1)][(size_t) ((g & 1) * 4 + k)];
                line.index += stretch;

                if (line.index == line.size)
                    line.index = 0;
            }
        }

        position += stretch;
    }

    // The memories go back to combLast so the next chunk continues from them.
    for (int g = 0; g < numGroups; ++g)
        storeLanes (combLast[(size_t) (g >> 1)].data() + (g & 1) * 4, last[g]);
}

QUENTA_VECTOR_KERNEL
void FreeverbStereo::runStereoCombs (const float* input, const float* damp, const float* feedbackLevel, int n) noexcept
{
    runCombs<4> (input, damp, feedbackLevel, n);
}

QUENTA_VECTOR_KERNEL
void FreeverbStereo::runMonoCombs (const float* input, const float* damp, const float* feedbackLevel, int n) noexcept
{
    runCombs<2> (input, damp, feedbackLevel, n);
}

#if QUENTA_WIDE_LANES
namespace
{
// Rows r[0..7] become columns: r'[k] = (r[0][k], r[1][k], ..., r[7][k]).
QUENTA_WIDE_KERNEL inline void transpose8 (__m256* r) noexcept
{
    // Unpacks and shuffles transpose each 128-bit half; the 0x20 permutes then join the low halves
    // and the 0x31 permutes join the high halves.
    const auto t0 = _mm256_unpacklo_ps (r[0], r[1]), t1 = _mm256_unpackhi_ps (r[0], r[1]);
    const auto t2 = _mm256_unpacklo_ps (r[2], r[3]), t3 = _mm256_unpackhi_ps (r[2], r[3]);
    const auto t4 = _mm256_unpacklo_ps (r[4], r[5]), t5 = _mm256_unpackhi_ps (r[4], r[5]);
    const auto t6 = _mm256_unpacklo_ps (r[6], r[7]), t7 = _mm256_unpackhi_ps (r[6], r[7]);
    const auto u0 = _mm256_shuffle_ps (t0, t2, 0x44), u1 = _mm256_shuffle_ps (t0, t2, 0xee);
    const auto u2 = _mm256_shuffle_ps (t1, t3, 0x44), u3 = _mm256_shuffle_ps (t1, t3, 0xee);
    const auto u4 = _mm256_shuffle_ps (t4, t6, 0x44), u5 = _mm256_shuffle_ps (t4, t6, 0xee);
    const auto u6 = _mm256_shuffle_ps (t5, t7, 0x44), u7 = _mm256_shuffle_ps (t5, t7, 0xee);
    r[0] = _mm256_permute2f128_ps (u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps (u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps (u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps (u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps (u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps (u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps (u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps (u3, u7, 0x31);
}

// The comb step of `combStep` for eight combs at once.
QUENTA_WIDE_KERNEL inline __m256 combStep8 (__m256 out, __m256& last, __m256 in, __m256 oneMinusDamp, __m256 damp, __m256 feedback) noexcept
{
    // The fused multiply-adds round once where combStep rounds twice, so this path can differ from
    // the four-lane one in the last bit.
    last = _mm256_fmadd_ps (last, damp, _mm256_mul_ps (out, oneMinusDamp));
    return _mm256_fmadd_ps (last, feedback, in);
}
} // namespace

// One channel's eight combs as the eight lanes of one vector, eight samples
// at a time: the combs' eight outputs load as eight vectors, a transpose turns
// them into eight per-sample vectors, the steps run, and a transpose turns the
// written values back. The channel's sum adds its combs in the framework's
// order. With steady coefficients (no glide running) they stay in registers.
template <bool steadyCoefficients>
QUENTA_WIDE_KERNEL inline void FreeverbStereo::runChannelCombsWide (int channel, const float* input, const float* damp,
                                                                    const float* feedbackLevel, int n) noexcept
{
    auto& lines = combs[(size_t) channel];
    auto* sums = combSums[(size_t) channel].data();
    auto last = _mm256_loadu_ps (combLast[(size_t) channel].data());
    const auto one = _mm256_set1_ps (1.0f);
    // Read once here; in the steady case every entry of damp and feedbackLevel equals the first.
    auto d = _mm256_set1_ps (damp[0]), f = _mm256_set1_ps (feedbackLevel[0]);
    auto oneMinusD = _mm256_sub_ps (one, d);

    for (int position = 0; position < n;)
    {
        int stretch = n - position;
        float* p[8];

        for (int k = 0; k < 8; ++k)
        {
            stretch = std::min (stretch, lines[(size_t) k].size - lines[(size_t) k].index);
            p[k] = lineData (lines[(size_t) k]) + lines[(size_t) k].index;
        }

        int i = 0;

        for (; i + 8 <= stretch; i += 8)
        {
            const int s = position + i;
            __m256 r[8];

            for (int k = 0; k < 8; ++k)
                r[k] = _mm256_loadu_ps (p[k] + i);

            // Lane j gets the sum of combs 0 to 7 at sample position + i + j, added in comb order.
            auto sum = r[0];

            for (int k = 1; k < 8; ++k)
                sum = _mm256_add_ps (sum, r[k]);

            _mm256_storeu_ps (sums + s, sum);
            transpose8 (r);

            // Samples run in order because last carries each one's memory into the next.
            for (int t = 0; t < 8; ++t)
            {
                if constexpr (! steadyCoefficients)
                {
                    d = _mm256_broadcast_ss (damp + s + t);
                    f = _mm256_broadcast_ss (feedbackLevel + s + t);
                    oneMinusD = _mm256_sub_ps (one, d);
                }

                r[t] = combStep8 (r[t], last, _mm256_broadcast_ss (input + s + t), oneMinusD, d, f);
            }

            transpose8 (r);

            for (int k = 0; k < 8; ++k)
                _mm256_storeu_ps (p[k] + i, r[k]);
        }

        for (; i < stretch; ++i)
        {
            const int s = position + i;
            // Aligned because the aligned load and store below need 32 bytes.
            alignas (32) float out[8];

            for (int k = 0; k < 8; ++k)
                out[k] = p[k][i];

            float sum = 0.0f;

            for (int k = 0; k < 8; ++k)
                sum += out[k];

            sums[s] = sum;

            if constexpr (! steadyCoefficients)
            {
                d = _mm256_set1_ps (damp[s]);
                f = _mm256_set1_ps (feedbackLevel[s]);
                oneMinusD = _mm256_sub_ps (one, d);
            }

            _mm256_store_ps (out, combStep8 (_mm256_load_ps (out), last, _mm256_set1_ps (input[s]), oneMinusD, d, f));

            for (int k = 0; k < 8; ++k)
                p[k][i] = out[k];
        }

        for (auto& line : lines)
        {
            line.index += stretch;

            if (line.index == line.size)
                line.index = 0;
        }

        position += stretch;
    }

    _mm256_storeu_ps (combLast[(size_t) channel].data(), last);
}

QUENTA_WIDE_KERNEL
void FreeverbStereo::runCombsWide (int channel, const float* input, const float* damp, const float* feedbackLevel, int n,
                                   bool steadyCoefficients) noexcept
{
    if (steadyCoefficients)
        runChannelCombsWide<true> (channel, input, damp, feedbackLevel, n);
    else
        runChannelCombsWide<false> (channel, input, damp, feedbackLevel, n);
}
#else
// Without wide lanes this path does nothing.
void FreeverbStereo::runCombsWide (int, const float*, const float*, const float*, int, bool) noexcept {}
#endif

// The framework's all-pass, out := line - in; line := in + line / 2, over the
// chunk (the chunk is never longer than the line, so the loop vectorises).
QUENTA_VECTOR_KERNEL
void FreeverbStereo::runAllPasses (float* samples, int channel, int n) noexcept
{
    // The channel's four all-passes run one after another, each on the previous one's output, in
    // place.
    for (auto& line : allPasses[(size_t) channel])
    {
        for (int position = 0; position < n;)
        {
            // A stretch reaches at most the line's end. Each position is read before it is written
            // and never touched twice in one stretch, so the samples are independent.
            const int stretch = std::min (n - position, line.size - line.index);
            auto* buffer = lineData (line) + line.index;
            auto* x = samples + position;

            for (int i = 0; i < stretch; ++i)
            {
                const float bufferedValue = buffer[i];
                const float in = x[i];
                buffer[i] = in + (bufferedValue * 0.5f);
                x[i] = bufferedValue - in;
            }

            line.index += stretch;

            if (line.index == line.size)
                line.index = 0;

            position += stretch;
        }
    }
}
