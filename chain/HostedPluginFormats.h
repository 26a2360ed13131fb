#pragma once

#include "chain/PluginLookup.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in formats the rack can host, one set for every instance in the
// process: the platform's own format (AudioUnit on Apple, LV2 elsewhere),
// then VST3, and the one thread that looks plug-ins up in them. Registering
// the formats is not free (the LV2 format reads every installed bundle), so
// it happens once, when the first slot of any instance starts a load.
//
// Held through `juce::SharedResourcePointer`, so it lives while any instance
// does; the last one to go ends the lookup thread before the formats, and
// takes this binary's host context back from every VST3 module the rack used
// (see Vst3HostContext.h), while the code that context runs is still loaded.
class HostedPluginFormats
{
public:
    HostedPluginFormats() = default;
    ~HostedPluginFormats();

    // Message thread: where slots have their plug-ins looked up, with the
    // formats registered.
    PluginLookup& lookup();

private:
    // The formats, registered on the first call (message thread); the lookup
    // thread only ever uses them registered.
    juce::AudioPluginFormatManager& registered();

    juce::AudioPluginFormatManager formats;
    PluginLookup lookups { [this]() -> juce::AudioPluginFormatManager& { return registered(); } };

    JUCE_DECLARE_NON_COPYABLE (HostedPluginFormats)
};
