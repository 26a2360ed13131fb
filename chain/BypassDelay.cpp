/*
 * Keeps a power-of-two ring of each block's input and plays it back `delay` samples late while
 * bypassed, crossfading sample by sample between that and the processed output. `remember` must
 * run on every block before `bypassBlock`, `mix` or `processedBlock`, since reads count back from
 * a write position already past the block. `processedShare` carries the fade across blocks:
 * `bypassBlock` replaces the block only once the share reaches 0, and `processedBlock` mixes only
 * until it is back at 1 with no dry hold left.
 */
#include "chain/BypassDelay.h"

#include <algorithm>

void BypassDelay::prepare (int numChannels, int capacity, int fadeSamples)
{
    // A power-of-two size lets `& mask` wrap every index: a capacity of 1500 gives 2048 samples
    // and a mask of 2047.
    const int size = juce::nextPowerOfTwo (juce::jmax (2, capacity));
    history.setSize (juce::jmax (1, numChannels), size);
    history.clear();
    mask = size - 1;
    writePosition = 0;

    bypassed = false;
    skipped = false;
    processedShare = 1.0f;
    // The share moves by this much per sample: with 480 fade samples the fade takes 480 samples,
    // and zero or less is taken as 1, an instant switch.
    step = 1.0f / (float) juce::jmax (1, fadeSamples);
    dryHold = 0;
}

void BypassDelay::remember (const juce::AudioBuffer<float>& input, int numSamples) noexcept
{
    const int size = mask + 1;
    const int channels = juce::jmin (input.getNumChannels(), history.getNumChannels());

    // Only the newest `size` samples of a longer block can ever be read back.
    const int skip = juce::jmax (0, numSamples - size);
    const int count = numSamples - skip;
    const int start = (writePosition + skip) & mask;
    // Split at the ring's end: size 2048, start 2000 and 100 samples write 48 at 2000, then 52
    // from 0.
    const int first = juce::jmin (count, size - start);

    for (int ch = 0; ch < channels; ++ch)
    {
        history.copyFrom (ch, start, input, ch, skip, first);
        if (count > first)
            history.copyFrom (ch, 0, input, ch, skip + first, count - first);
    }
    // History channels the input lacks are filled with silence, so a later bypass plays no stale
    // samples there.
    for (int ch = channels; ch < history.getNumChannels(); ++ch)
    {
        history.clear (ch, start, first);
        if (count > first)
            history.clear (ch, 0, count - first);
    }

    writePosition = (writePosition + numSamples) & mask;
}

float BypassDelay::delayedSample (int channel, int i, int numSamples, int delay) const noexcept
{
    // The longest delay the history holds for this block; a longer one (a
    // plug-in loaded since preparation with a longer delay than foreseen) is
    // cut to it.
    delay = juce::jlimit (0, juce::jmax (0, mask + 1 - numSamples), delay);
    // The block's first sample sits at writePosition - numSamples; the clamp keeps the oldest
    // read, at i = 0, from reaching samples this block overwrote.
    return history.getSample (channel, (writePosition - numSamples + i - delay) & mask);
}

bool BypassDelay::bypassBlock (juce::AudioBuffer<float>& buffer, int numSamples, int delay) noexcept
{
    bypassed = true;
    // The share is still above 0: the buffer is left for the caller to process, and `mix` then
    // fades toward the delayed input because `bypassed` is already set.
    if (processedShare > 0.0f)
        return true;

    const int channels = juce::jmin (buffer.getNumChannels(), history.getNumChannels());
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* out = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            out[i] = delayedSample (ch, i, numSamples, delay);
    }
    for (int ch = channels; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    skipped = true;
    return false;
}

void BypassDelay::mix (juce::AudioBuffer<float>& buffer, int numSamples, int delay) noexcept
{
    crossfade (buffer, numSamples, delay);
}

void BypassDelay::processedBlock (juce::AudioBuffer<float>& buffer, int numSamples, int delay) noexcept
{
    if (bypassed)
    {
        bypassed = false;
        // The processing's own delay lines stood still through the skipped
        // blocks: their first `delay` samples out are from before the bypass.
        dryHold = skipped ? delay : 0;
        skipped = false;
    }

    if (processedShare >= 1.0f && dryHold == 0)
        return;

    crossfade (buffer, numSamples, delay);
}

void BypassDelay::crossfade (juce::AudioBuffer<float>& buffer, int numSamples, int delay) noexcept
{
    const int channels = juce::jmin (buffer.getNumChannels(), history.getNumChannels());
    const float target = bypassed ? 0.0f : 1.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        // The dry hold pins the share at 0, so the fade back starts from the delayed input alone.
        if (! bypassed && dryHold > 0)
        {
            processedShare = 0.0f;
            --dryHold;
        }
        else
        {
            processedShare = target > processedShare ? juce::jmin (target, processedShare + step)
                                                      : juce::jmax (target, processedShare - step);
        }

        const float share = processedShare;
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* out = buffer.getWritePointer (ch);
            const float dry = delayedSample (ch, i, numSamples, delay);
            // A share of 0.25 with dry 0.8 and processed 0.4 gives 0.8 + 0.25 x (0.4 - 0.8) = 0.7.
            out[i] = share >= 1.0f ? out[i] : share <= 0.0f ? dry : dry + share * (out[i] - dry);
        }
    }
}
