#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

// `~/.quenta/session.json`: one small object through which the user, or a
// tool of theirs, steers every instance on the machine at once. Read only,
// through the bounded reader; a missing, unreadable or hostile file, or one
// that is not an object, reads as no keys.
struct SessionFileKeys
{
    std::string engineer; // the style to follow (other values as their text); empty: none
    std::string genre;    // a `genre` choice's text, matched exactly; empty: none
    bool live = false;    // a boolean, or a non-zero number

    // Why a file that is there was not used, as the user reads it
    // ("session.json is not used: JSON document holds more than 1024 values");
    // empty when it was used or is missing. The whole file goes then.
    std::string refusal;
    // The file's modification time (ms) when it was read; 0 when missing.
    std::int64_t modifiedMs = 0;
};

SessionFileKeys readSessionFileKeys();

// The engineer named by `session.json`, or empty when the file, the object or
// the key is missing.
juce::String readSessionEngineer();
