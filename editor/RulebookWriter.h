#pragma once

#include <juce_core/juce_core.h>

namespace quenta
{
// A rulebook written from the window, and whether the write went through: a
// file of the same name left from before must not pass for the new one.
struct WrittenRulebook
{
    juce::File file;
    bool written = false;
};

// The file name a rulebook of this name gets: every character but letters,
// digits, hyphens and spaces becomes an underscore, the ends are trimmed,
// at most 40 characters stay, and an empty name becomes "reference".
juce::String sanitisedRulebookName (const juce::String& name);

// Writes `text` as `~/.quenta/rulebooks/<stem>.json` (the folder made when
// missing) in UTF-8 without a byte-order mark, every line ending in "\r\n",
// through a temporary file that then replaces the old one.
WrittenRulebook writeRulebookFile (const juce::String& name, const juce::String& text);
} // namespace quenta
