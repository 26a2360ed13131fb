#pragma once

#include "SessionRenderer.h"

#include <juce_core/juce_core.h>

// What a render made of the session, for the person who ran it: one line per
// track (instrument, role, placement, the gains the engine staged it with and
// the volume it set) and the session's tempo as the instances heard it.
juce::StringArray renderSummary (const SessionRenderer& renderer);
