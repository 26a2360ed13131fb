/*
 * Scoring helpers for the classifier: rows scaled to unit length so that their dot product, summed
 * in double, measures similarity, and a single pass that finds the best score and the runner-up.
 */
#include "rules/listening/EmbeddingScores.h"

#include <cmath>

namespace quenta
{
void normaliseToUnitLength (float* values, int count) noexcept
{
    double sumOfSquares = 0.0;
    for (int i = 0; i < count; ++i)
        sumOfSquares += (double) values[i] * values[i];

    // (3, 4) becomes (0.6, 0.8); the 1e-9 keeps a zero vector from dividing by zero.
    const double scale = 1.0 / (std::sqrt (sumOfSquares) + 1e-9);
    for (int i = 0; i < count; ++i)
        values[i] = (float) (values[i] * scale);
}

float dotProduct (const float* a, const float* b, int count) noexcept
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += (double) a[i] * b[i];
    return (float) sum;
}

BestScore bestScore (const float* scores, int count) noexcept
{
    BestScore result;
    for (int i = 0; i < count; ++i)
    {
        const float score = scores[i];
        if (score > result.best)
        {
            result.runnerUp = result.best;
            result.best = score;
            result.index = i;
        }
        else if (score > result.runnerUp)
        {
            result.runnerUp = score;
        }
    }
    return result;
}
} // namespace quenta
