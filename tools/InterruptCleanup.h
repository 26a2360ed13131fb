#pragma once

#include <juce_core/juce_core.h>

// The temporary files the renderer writes beside its targets, deleted when
// the render is interrupted (SIGINT, SIGTERM, SIGHUP, or SIGPIPE when the
// reader of its messages has gone) before they are moved into place; the
// process then ends as the signal would have ended it.
namespace interruptCleanup
{
// Installs the handlers; once, before the first file is registered.
void install();

// Registers a temporary file for deletion (a few at a time), and unregisters
// it once it has been moved into place or deleted.
void add (const juce::File& temporary);
void remove (const juce::File& temporary);
} // namespace interruptCleanup
