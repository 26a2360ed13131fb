#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in formats the rack can host, one set for every instance in the
// process: the platform's own format (AudioUnit on Apple, LV2 elsewhere),
// then VST3. Registering them is not free (the LV2 format reads every
// installed bundle), so it happens on the first load, not per instance.
//
// Held through `juce::SharedResourcePointer`, so it lives while any instance
// does; message thread only.
class HostedPluginFormats
{
public:
    // The formats, registered on the first call.
    juce::AudioPluginFormatManager& manager();

private:
    juce::AudioPluginFormatManager formats;
};
