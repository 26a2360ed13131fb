/*
 * Runs the gate and then the fades over each chunk of up to 256 samples: one peak per sample,
 * taken across channels, feeds both glides, and every channel is scaled by the two gains in turn.
 */
#include "chain/GateAndFades.h"

#include "chain/BlockPeaks.h"
#include "chain/VectorLanes.h"

#include <algorithm>

QUENTA_VECTOR_KERNEL
void gateThenFade (GentleGate& gate, CleanFades& fades, const juce::dsp::AudioBlock<float>& block, float mapFloorDb) noexcept
{
    const auto numChannels = (int) block.getNumChannels();
    const auto numSamples = (int) block.getNumSamples();
    constexpr int chunkSize = 256;
    alignas (16) float gateGains[chunkSize], fadeGains[chunkSize];
    auto gateGlide = gate.startGlide (mapFloorDb);
    auto fadeGlide = fades.startGlide (mapFloorDb);

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const auto n = std::min (chunkSize, numSamples - start);
        // The peaks land in fadeGains, and each is read before its slot is overwritten with that
        // sample's fade gain.
        quenta::peaksAcrossChannels (block, start, n, fadeGains);

        for (int i = 0; i < n; ++i)
        {
            const auto peak = fadeGains[i];
            const auto g = gateGlide.step (peak);
            gateGains[i] = g;
            fadeGains[i] = fadeGlide.step (g * peak);
        }

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* x = block.getChannelPointer ((size_t) ch) + start;

            for (int i = 0; i < n; ++i)
                x[i] = (x[i] * gateGains[i]) * fadeGains[i];
        }
    }

    // Writing the glides back lets the next block continue from where this one stopped.
    gate.endGlide (gateGlide);
    fades.endGlide (fadeGlide);
}
