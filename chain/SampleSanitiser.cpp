#include "chain/SampleSanitiser.h"
#include "chain/VectorLanes.h"

QUENTA_VECTOR_KERNEL
void replaceNonFinite (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* x = buffer.getWritePointer (ch);
        // x - x is 0 for every finite x and NaN for NaN and infinities; written
        // as a select so the loop vectorises.
        for (int i = 0; i < n; ++i)
            x[i] = (x[i] - x[i] == 0.0f) ? x[i] : 0.0f;
    }
}
