/*
 * Chooses the pill's text and colours by testing the states in the header's order. Only the locked
 * state is green, the three in-progress states share the amber fill and text, and before any
 * listening the pill is empty and transparent.
 */
#include "editor/LockStatus.h"

#include "editor/ReadoutText.h"
#include "editor/ThemePalette.h"

namespace quenta
{
LockStatus lockStatus (bool locked, bool mapSettled, bool autoLockDone, float mapCoveredSeconds)
{
    const juce::Colour amberFill { 0xff5c3800 }, amberText { 0xffffd27a };
    if (locked)
        return { "Locked - safe to bounce", juce::Colour (0xff1a5c35), juce::Colour (0xff52e887) };
    if (mapSettled && autoLockDone)
        return { "Unlocked - lock to bounce", amberFill, amberText };
    if (mapSettled)
        return { "Finishing the mix...", amberFill, amberText };
    if (mapCoveredSeconds > 0.0f)
        return { "Listening " + juce::String (readoutText::truncated (mapCoveredSeconds)) + "s", amberFill, amberText };
    return { {}, juce::Colour (0x00000000), theme::textDim };
}
} // namespace quenta
