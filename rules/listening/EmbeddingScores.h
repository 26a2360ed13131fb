#pragma once

// Scaling and ranking of the classifier's embeddings.
namespace quenta
{
// Scales `values` to unit length: v / (|v| + 1e-9), so a zero vector stays zero.
void normaliseToUnitLength (float* values, int count) noexcept;

// Dot product of two rows of `count` values.
float dotProduct (const float* a, const float* b, int count) noexcept;

// The highest of a list of scores and its lead over the rest. Both start at
// -2, below any score of unit vectors, so a single score leads by itself + 2.
struct BestScore
{
    int index = -1;        // the first of equal highest scores; -1 for none
    float best = -2.0f;
    float runnerUp = -2.0f; // the highest of the others (equal to `best` on a tie)

    float margin() const noexcept { return best - runnerUp; }
};

// A score that is not a number never leads and never runs up.
BestScore bestScore (const float* scores, int count) noexcept;
} // namespace quenta
