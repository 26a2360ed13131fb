#pragma once

#include "rules/BoundedJson.h"
#include "rules/Rulebook.h"

#include <juce_core/juce_core.h>

#include <string>

// `~/.quenta/rulebooks`, where every style's rulebook lives as `<style id>.json`.
juce::File rulebooksFolder();

// A style id reaches us from saved state, `session.json`, a session broadcast or
// the window, and becomes a file name: it must name a file inside the rulebooks
// folder, so empty ids and ids holding a path separator or ".." are refused.
bool isValidStyleId (const juce::String& styleId);

// The file of a style's rulebook, or a default (empty) File for an invalid id.
juce::File rulebookFileForStyle (const juce::String& styleId);

// Stores a rulebook text (a reference kept by the user, the session's
// reference) as `<name>.json` in the rulebooks folder, made when missing: the
// name keeps its letters, digits, hyphens and spaces, every other character
// becomes an underscore, it is trimmed and cut to 40 characters, and an empty
// one becomes "reference". The text is written whole in UTF-8 without a
// byte-order mark through a temporary file, with "\r\n" line ends, checked to
// its last byte before it replaces the file. Returns the file and whether this
// write went through: a file of the same name left from before must not pass
// for the new one, and one a full disk cut short must not replace it.
struct WrittenRulebook
{
    juce::File file;
    bool written = false;
    juce::String problem; // why not, when not written
};
WrittenRulebook writeRulebookFile (const juce::String& name, const juce::String& text);

// The holder name a rulebook gets when it has no `name` member: the file name
// after the last '/' or '\', cut before its last '.' (a name without a dot whole).
std::string rulebookFileStem (const std::string& path);

// Rulebooks are a few kilobytes, a handful of levels deep and a few hundred
// values; every instance holds its own copy, and in memory a value costs
// many times its text (an array of 8 million zeros, 16 MB, took 317 MB). The
// bounds leave a hand-made rulebook well over fifty times the fullest one
// room, and keep one no one could have made from costing each instance more
// than a few megabytes.
inline constexpr quenta::JsonLimits rulebookLimits { 1024 * 1024, 32, 20000 };

// Opens and parses a rulebook file (UTF-8 path) through the bounded reader.
// Throws std::runtime_error ("Rulebook: cannot open " + path) when it is
// missing or cannot be opened, and ("Rulebook: " + path + " is not a regular
// file" / "is larger than <n> bytes") for a FIFO, device or folder and for a
// file over rulebookLimits' bytes; the JSON library's parse error for text
// that is not JSON, and its type error for a document that is not an object
// or a `name` that is not a string; quenta::JsonLimitExceeded past the other
// limits (32 levels, 20,000 values).
Rulebook loadRulebookFile (const std::string& path);

// True for an existing regular file (symbolic links followed). Folders, devices
// and pipes are refused: opening a pipe for reading would block the caller.
bool isRegularRulebookFile (const juce::File& file);

// Modification time in milliseconds (seconds x 1000 + nanoseconds / 1,000,000),
// 0 when the file cannot be examined. Read from the file system directly, as the
// framework's own call drops the sub-second part on some platforms.
juce::int64 fileModificationTimeMs (const juce::File& file);
