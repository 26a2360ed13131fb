#pragma once

#include <juce_core/juce_core.h>

// The user's home folder: HOME when it names one by its full path, else the
// user database's entry for this user; nothing (an empty File) when neither
// does. An empty HOME put `~` at the root, a relative one in whatever folder
// the process was started from.
juce::File userHomeFolder();

// `~/.quenta`, created when missing. A failed creation is ignored: later file
// operations then fail on their own and report it where they are used.
juce::File userDataFolder();

// Where `~/.quenta` is, without creating it.
juce::File userDataFolderLocation();
