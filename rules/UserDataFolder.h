#pragma once

#include <juce_core/juce_core.h>

// `~/.quenta`, created when missing. A failed creation is ignored: later file
// operations then fail on their own and report it where they are used.
juce::File userDataFolder();

// Where `~/.quenta` is, without creating it.
juce::File userDataFolderLocation();
