#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Whether a plug-in named to the rack is this plug-in itself. Hosting it
// would be endless: every hosted copy reads the same `my_plugins.json` (and
// follows the same rulebook) as the instance that hosts it, and hosts one
// more copy in turn.
//
// This plug-in is known by what the build names it (its product's VST3
// bundle name and class id, its LV2 URI, its AudioUnit codes) and by its
// binary: a bundle whose module is the very file this code runs from, under
// whatever name or path.
namespace quenta
{
// Judged from the format's name and the identifier alone, loading nothing.
bool namesThisPlugin (const juce::String& formatName, const juce::String& identifier);

// Judged from what a format's lookup found: its class id, URI or codes, and
// the module a VST3 description points at.
bool describesThisPlugin (const juce::PluginDescription& description);

// Whether `moduleOrBundle` (a module file, or a bundle folder holding its
// modules under Contents/) is the binary this code was loaded from.
bool isThisModule (const juce::File& moduleOrBundle);

// The unique id the framework's VST3 hosting gives this plug-in's class.
int thisPluginVst3UniqueId();

// Why a slot turns this plug-in away, in the status line's words.
juce::String thisPluginRefusal();
} // namespace quenta
