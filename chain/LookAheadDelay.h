#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <utility>

// Passes the first `numChannels` channels of a block through a stage's
// look-ahead rings unchanged: `rings` holds `lookAhead` samples per channel,
// channel 0 first, and `writeIndex` is the slot the next sample takes. A stage
// that skips its processing this way still delays exactly as it does when it
// works, so the reported latency holds and switching between the two neither
// repeats nor drops a sample.
inline void delayThroughRings (float* rings, int lookAhead, int numChannels, int& writeIndex,
                               const juce::dsp::AudioBlock<float>& block) noexcept
{
    numChannels = std::min (numChannels, (int) block.getNumChannels());
    if (numChannels <= 0 || lookAhead <= 0)
        return;

    const auto numSamples = (int) block.getNumSamples();
    auto index = writeIndex;
    for (int i = 0; i < numSamples; ++i)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            std::swap (rings[ch * lookAhead + index], block.getChannelPointer ((size_t) ch)[i]);
        if (++index == lookAhead)
            index = 0;
    }
    writeIndex = index;
}
