#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// Reading a speech model's output. Its segment texts are bytes; each byte
// counts as one character here.
namespace quenta
{
// The segments joined in order with nothing between them, white space at
// both ends trimmed: the model starts each segment with its own space, so
// the spaces between words stay.
std::string joinSegments (const std::vector<std::string>& segments);

// The text as the window and the assistant read it: well-formed UTF-8 as
// the characters it encodes; anything else (a segment can end inside a
// character) one character per byte, so no byte is lost and none read twice.
juce::String transcriptString (const std::string& text);

// Non-empty pieces of `text` split at spaces, new lines and tabs.
int countWords (const std::string& text) noexcept;

// Letters s and z in either case.
int countSibilants (const std::string& text) noexcept;
} // namespace quenta
