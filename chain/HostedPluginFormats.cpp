#include "chain/HostedPluginFormats.h"

juce::AudioPluginFormatManager& HostedPluginFormats::registered()
{
    if (formats.getNumFormats() == 0)
    {
       #if JUCE_PLUGINHOST_AU && JUCE_MAC
        formats.addFormat (new juce::AudioUnitPluginFormat());
       #endif
       #if JUCE_PLUGINHOST_LV2
        formats.addFormat (new juce::LV2PluginFormat());
       #endif
       #if JUCE_PLUGINHOST_VST3
        formats.addFormat (new juce::VST3PluginFormat());
       #endif
    }
    return formats;
}
