#pragma once

#include "chain/PluginLookup.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in formats the rack can host, one set for every instance in the
// process: the platform's own format (AudioUnit on Apple, LV2 elsewhere),
// then VST3, and the one thread that looks plug-ins up in them. Registering
// the formats is not free (the LV2 format reads every installed bundle), so
// it happens on that thread at the first lookup, not per instance.
//
// Held through `juce::SharedResourcePointer`, so it lives while any instance
// does; the last one to go ends the lookup thread before the formats.
class HostedPluginFormats
{
public:
    // Message thread: where slots have their plug-ins looked up.
    PluginLookup& lookup() noexcept { return lookups; }

private:
    // The lookup thread's: the formats, registered on the first call.
    juce::AudioPluginFormatManager& registered();

    juce::AudioPluginFormatManager formats;
    PluginLookup lookups { [this]() -> juce::AudioPluginFormatManager& { return registered(); } };
};
