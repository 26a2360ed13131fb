#include "StemInputStream.h"

int StemInputStream::read (void* destination, int maxBytes)
{
    if (maxBytes <= 0)
        return 0;

    const auto promised = juce::jlimit ((juce::int64) 0, (juce::int64) maxBytes, file.size() - position);
    const auto got = file.readAt (destination, (std::size_t) maxBytes, position);
    if (got < promised)
        shortRead.store (true, std::memory_order_relaxed);
    if (got <= 0)
        return 0;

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
