#pragma once

#include "chain/RackEngine.h"

#include <array>
#include <string>

// One plug-in as the rack names it: the identifier its format reports (a
// VST3 bundle's path, an LV2 URI, an AudioUnit's component id) and the
// format's name ("VST3", "LV2", "AudioUnit").
struct PluginChoice
{
    std::string identifier;
    std::string format;

    bool operator== (const PluginChoice& other) const { return identifier == other.identifier && format == other.format; }
};

// The assignments of `my_plugins.json`, slot by slot.
struct PluginChoices
{
    bool enabled = false;
    std::array<PluginChoice, kNumRackSlots> assignments;
};

// What the rack sync asks of one slot: whether hints may reach its plug-in,
// and the plug-in it should host (an empty identifier unloads).
struct RackSlotCommand
{
    bool autoHints = true;
    PluginChoice plugin;
};
