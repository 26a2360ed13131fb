/*
 * Scales a run of samples in place, by one gain or by a matching array of per-sample gains; a
 * count of zero or less changes nothing.
 */
#include "chain/GainRun.h"

#include "chain/VectorLanes.h"

namespace quenta
{
QUENTA_VECTOR_KERNEL
void multiplyRun (float* samples, float gain, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] *= gain;
}

QUENTA_VECTOR_KERNEL
void multiplyRun (float* samples, const float* gains, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] *= gains[i];
}
} // namespace quenta
