#pragma once

#include "chain/VectorLanes.h"

namespace quenta
{
// The one-pole recursion y := term + y x a over a run of terms made
// beforehand, in place: each term is replaced by the state after its sample;
// returns the state after the run. Two samples a step, the second sample's
// state taken from the one before the pair (term1 + term0 a + y a^2), so the
// chain that waits on the recursion is half as long.
template <typename T>
QUENTA_LANE_INLINE T runOnePole (T* terms, int n, T state, T a) noexcept
{
    const auto aSquared = a * a;
    int i = 0;

    for (; i + 1 < n; i += 2)
    {
        const auto term0 = terms[i], term1 = terms[i + 1];
        terms[i] = term0 + state * a;
        state = (term1 + term0 * a) + state * aSquared;
        terms[i + 1] = state;
    }

    if (i < n)
    {
        state = terms[i] + state * a;
        terms[i] = state;
    }

    return state;
}
} // namespace quenta
