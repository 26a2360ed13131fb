#pragma once

#include "chain/RackEngine.h"
#include "rules/UserOverrides.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <string>

// What an instance's saved state carries beside its parameters: the engineer,
// the user's overrides, the song map learned while listening, the user's
// role, the window height and the rack slots' choices. It travels as
// attributes on the root of the parameter tree's XML, in a fixed order.
struct SavedState
{
    // The song map of a settled (or locked, or well heard) mix.
    struct Map
    {
        float loudDb = -120.0f;
        float heldFg = 0.0f;
        float heldFd = 0.0f;
        float heldBal = 0.0f;
        float coveredSeconds = 8.0f;
        std::string instrument; // the held instrument key; empty: none
        int keyMask = 0;        // the detected key's scale, 12 bits
        std::string key;        // its name, "A minor"; empty: none
        float floorDb = -120.0f;
        float activePercent = 0.0f;
        float dynamicRangeDb = 0.0f;
        float bright = 0.0f;
        float brightPeak = 0.0f;
    };

    struct RackSlot
    {
        int mode = 0;
        juce::String identifier;
        juce::String format;
    };

    std::optional<juce::String> style; // nothing: the current style stays
    OverrideFlags overrides {};
    std::optional<Map> map;
    std::string userRole;              // empty: the system's
    std::optional<int> editorHeight;   // only a height above 200
    std::array<RackSlot, kNumRackSlots> rack;
};

namespace quenta
{
// Writes `state` onto `root` (the parameter tree's element) as its attributes,
// in their fixed order; any other attribute the root held goes.
void writeSavedState (const SavedState& state, juce::XmlElement& root);

// Reads what `root` holds. An attribute that is missing takes its absent
// value, and so does one the plug-in could never have written: a decimal that
// is not finite or outside what the system produces, an instrument that is no
// instrument key, a rack mode that is no mode. A key mask keeps its 12 bits and
// a window height is brought within what a window can be.
SavedState readSavedState (const juce::XmlElement& root);
} // namespace quenta
