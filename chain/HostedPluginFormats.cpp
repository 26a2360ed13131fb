#include "chain/HostedPluginFormats.h"

#include "chain/Vst3HostContext.h"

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

PluginLookup& HostedPluginFormats::lookup()
{
    // Registered here rather than on the lookup thread: the LV2 format's
    // world, once made on a thread that then ends, leaves the leak checker a
    // stale thread-local block to trip over at exit.
    registered();
    return lookups;
}

HostedPluginFormats::~HostedPluginFormats()
{
    // Every slot's plug-in is gone by now (the slots go before this), and
    // with the lookup thread ended no format is asked anything more.
    lookups.stop();
   #if JUCE_PLUGINHOST_VST3
    takeHostContextBack (lookups.identifiersAsked (juce::VST3PluginFormat::getFormatName()));
   #endif
}
