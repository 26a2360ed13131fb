#include "StemInputStream.h"

#include <algorithm>

StemInputStream::StemInputStream (quenta::RegularFile openedFile)
    : file (std::move (openedFile)), chunkWalk (walkStemChunks (file))
{
    const auto bits = aiffContainerBits (chunkWalk.aiffSampleBits);
    sampleBits[0] = (unsigned char) (bits >> 8);
    sampleBits[1] = (unsigned char) (bits & 0xff);
}

int StemInputStream::read (void* destination, int maxBytes)
{
    if (maxBytes <= 0)
        return 0;

    const auto promised = juce::jlimit ((juce::int64) 0, (juce::int64) maxBytes, chunkWalk.readable - position);
    const auto got = promised > 0 ? file.readAt (destination, (std::size_t) promised, position) : 0;
    if (got < promised)
        shortRead.store (true, std::memory_order_relaxed);
    if (got <= 0)
        return 0;

    // The sample size, where this read covers it and AIFF allows it.
    const auto at = chunkWalk.aiffSampleBitsAt;
    if (at >= 0 && (sampleBits[0] != 0 || sampleBits[1] != 0))
        for (auto i = std::max ((juce::int64) at, position); i < std::min ((juce::int64) at + 2, position + (juce::int64) got); ++i)
            static_cast<unsigned char*> (destination)[i - position] = sampleBits[i - at];

    position += got;
    return (int) got;
}

bool StemInputStream::setPosition (juce::int64 newPosition)
{
    // Nothing lies before the file's start, so the read that follows comes
    // up short; taken as the start, it read the header again as audio.
    position = newPosition;
    return newPosition >= 0;
}
