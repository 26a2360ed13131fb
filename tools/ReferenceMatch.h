#pragma once

#include <juce_core/juce_core.h>

// The renderer's "Match a song": plays a song through a master-bus instance
// with the reference capture on, as a user pressing "Match a song" before and
// after it would, waits for the analysis and writes the reference rulebook
// where the window writes it (`~/.quenta/rulebooks/__session_ref__.json`).
struct ReferenceMatch
{
    bool matched = false;
    juce::File rulebook;  // where the rulebook went, when matched
    juce::String message; // why not, when not
    juce::StringArray warnings; // what the song needs a word on (a header that claims more than it holds)
};

// The style id of the session's reference rulebook.
inline constexpr const char* kSessionReferenceStyle = "__session_ref__";

// Plays `song` (mono or stereo, at its own rate) in blocks of `blockSize`.
// Only the first two minutes are heard: the capture holds no more. The song
// is read as the stems are: a regular file only, and for the audio it holds
// whatever its header claims. Refused, with nothing written, when a folder
// stands where the rulebook goes or its folder takes no file (both found
// before the song plays), when the song is silent, and when the rulebook
// cannot be written whole (the one there before is then kept as it was).
ReferenceMatch matchReferenceSong (const juce::File& song, int blockSize);
