#pragma once

#include "MasterSummary.h"
#include "OutputFile.h"
#include "SessionRenderer.h"

#include "processor/UiSnapshot.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

// What the strip decided for one track, as a JSON object built from its
// status snapshot: instrument, role, pan, gains, the equaliser's bands, the
// compressor, saturation, de-esser and sends, so a person (or a test) can see
// the decisions without a window.
nlohmann::ordered_json trackReport (const juce::String& trackName, const UiSnapshot& snapshot);

// The master's object: what its strip readouts show, and under "master" the
// mix's measured loudness and the settings its chain ran with.
nlohmann::ordered_json masterReport (const UiSnapshot& snapshot, const MasterSummary& summary);

// The report of a rendered session: one object per track, in the order the
// stems were given, then the master's when the session had one (`mixLoudness`
// is what a meter read of the rendered session); every text in it is valid
// UTF-8 (bytes of a name or message that are not become U+FFFD). Written
// whole into `file` and checked to its last byte, without replacing its
// target yet; false, with `error` set, when any of it cannot be written.
bool writeRenderReport (const SessionRenderer& renderer, const LoudnessMeasure& mixLoudness, OutputFile& file,
                        juce::String& error);

// The same, moved into place over `target`; false, with `error` set and the
// file there as it was, when it cannot be written.
bool writeRenderReport (const SessionRenderer& renderer, const LoudnessMeasure& mixLoudness, const juce::File& target,
                        juce::String& error);
