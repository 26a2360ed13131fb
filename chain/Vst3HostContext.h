#pragma once

#include <juce_core/juce_core.h>

// A VST3 module's factory keeps the host context it was last handed (the
// framework's hosting hands one over with every lookup and every creation)
// until it is given another or the factory itself goes, which may be long
// after this binary is unloaded: the host, or another plug-in in the same
// process, may hold the same module's factory for longer than we do. The
// factory's last release then calls into code that is no longer there.
//
// Takes the host context back from the factory of every bundle named, where
// the module is still loaded; a module no longer loaded is not loaded again.
// Called once nothing of ours uses those modules any more, while our code is
// still there. Does nothing where the framework does not load VST3 modules as
// plain shared objects.
void takeHostContextBack (const juce::StringArray& vst3Bundles);
