#pragma once

#include "chain/BrightnessLowPass.h"
#include "chain/OnePoleRun.h"
#include "chain/VectorLanes.h"

#include <algorithm>
#include <cmath>

// The block statistics of the input analysis and the output meters, four
// lanes wide. Inlined into each caller's kernels, so they vectorise with the
// caller's build.
namespace quenta
{
// Sums of a chunk in double precision, four lanes wide (the statistics stay
// double; only the order of the additions is the vector's).
struct ChunkSums
{
    quenta::lanes::Double4 squares {}, values {};
    quenta::lanes::Float4 peak {};
};

// mono := (a + b) / 2 (or a), and the sums of the squares, of the values and
// the peak of the one or two channels.
QUENTA_LANE_INLINE void monoAndSums (const float* x0, const float* x1, float* mono, int n, ChunkSums& sums) noexcept
{
    using namespace quenta::lanes;
    int i = 0;

    for (; i + 4 <= n; i += 4)
    {
        const auto a = load<Float4> (x0 + i);
        const auto da = toDouble4 (a);

        if (x1 != nullptr)
        {
            const auto b = load<Float4> (x1 + i);
            const auto db = toDouble4 (b);
            store (mono + i, (a + b) * splat4 (0.5f));
            sums.squares += da * da + db * db;
            sums.values += da + db;
            sums.peak = max (sums.peak, max (abs (a), abs (b)));
        }
        else
        {
            store (mono + i, a);
            sums.squares += da * da;
            sums.values += da;
            sums.peak = max (sums.peak, abs (a));
        }
    }

    for (; i < n; ++i)
    {
        const auto a = x0[i], b = x1 != nullptr ? x1[i] : 0.0f;
        mono[i] = x1 != nullptr ? (a + b) * 0.5f : a;
        sums.squares[0] += (double) a * a + (double) b * b;
        sums.values[0] += (double) a + b;
        sums.peak[0] = std::max (sums.peak[0], std::max (std::abs (a), std::abs (b)));
    }
}

QUENTA_LANE_INLINE double sumOfSquares (const float* x, int n) noexcept
{
    using namespace quenta::lanes;
    Double4 sum {};
    int i = 0;

    for (; i + 4 <= n; i += 4)
    {
        const auto d = toDouble4 (load<Float4> (x + i));
        sum += d * d;
    }

    double total = (sum[0] + sum[1]) + (sum[2] + sum[3]);

    for (; i < n; ++i)
        total += (double) x[i] * x[i];

    return total;
}

// residual := mono - low-pass(mono) over a chunk; returns the low-pass's state
// after it.
QUENTA_LANE_INLINE float brightnessResidual (const float* mono, float* residual, int n, float state,
                                             BrightnessLowPass lowPass) noexcept
{
    for (int i = 0; i < n; ++i)
        residual[i] = quenta::lanes::opaque (mono[i] * lowPass.gain);

    state = runOnePole (residual, n, state, lowPass.pole);

    for (int i = 0; i < n; ++i)
        residual[i] = mono[i] - residual[i];

    return state;
}

// The chunk the block measures work in: a block is measured chunk by chunk.
inline constexpr int measureChunkSize = 256;

// What the block measures take from one chunk of at most measureChunkSize
// samples: the sums and peak of its channels, and the energy of what the
// brightness low-pass leaves of its mono mix.
struct ChunkMeasure
{
    double squares = 0.0, values = 0.0, residualSquares = 0.0;
    float peak = 0.0f;
};

// Writes the chunk's mono mix (silence without channels) to `mono` and
// measures it, the low-pass's state carried on in `brightnessState`. The sums
// run four lanes wide.
QUENTA_LANE_INLINE ChunkMeasure measureChunk (const float* x0, const float* x1, float* mono, int n,
                                              float& brightnessState, BrightnessLowPass lowPass) noexcept
{
    ChunkMeasure measure;
    if (x0 != nullptr)
    {
        ChunkSums sums;
        monoAndSums (x0, x1, mono, n, sums);
        measure.squares = (sums.squares[0] + sums.squares[1]) + (sums.squares[2] + sums.squares[3]);
        measure.values = (sums.values[0] + sums.values[1]) + (sums.values[2] + sums.values[3]);
        measure.peak = std::max (std::max (sums.peak[0], sums.peak[1]), std::max (sums.peak[2], sums.peak[3]));
    }
    else
    {
        std::fill (mono, mono + n, 0.0f);
    }

    alignas (32) float residual[measureChunkSize];
    brightnessState = brightnessResidual (mono, residual, n, brightnessState, lowPass);

    measure.residualSquares = sumOfSquares (residual, n);
    return measure;
}
} // namespace quenta
