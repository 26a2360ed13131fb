#pragma once

#include <juce_graphics/juce_graphics.h>

namespace quenta
{
// The top bar's pill beside the lock: where the mix stands on its way to a
// safe bounce.
struct LockStatus
{
    juce::String text;
    juce::Colour background;
    juce::Colour textColour;
};

// The first that holds: locked; heard the whole song and locked once by
// itself (so the user unlocked it); heard the whole song; listening so far;
// nothing yet (an empty, transparent pill).
LockStatus lockStatus (bool locked, bool mapSettled, bool autoLockDone, float mapCoveredSeconds);
} // namespace quenta
