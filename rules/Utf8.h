#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <string_view>

namespace quenta
{
// True when `bytes` is well-formed UTF-8: no stray continuation bytes, no
// truncated or over-long sequences, no surrogates, nothing above U+10FFFF.
// The framework's decoder trusts its input and reads past the end of a
// truncated sequence, so bytes from outside are checked with this first.
bool isValidUtf8 (std::string_view bytes) noexcept;

// `bytes` as valid UTF-8: every byte that does not belong to a well-formed
// sequence becomes U+FFFD, the rest is kept as it is. For texts from outside
// (file names, a parser's message quoting the bytes it choked on) on their
// way into JSON, whose writer refuses anything else, or onto a terminal.
std::string validUtf8 (std::string_view bytes);

// The same for a framework string, whose bytes need not be UTF-8 either when
// they came from a file name or a parser's message.
juce::String validUtf8String (const juce::String& text);

// `bytes` as a framework string, or nothing when they are not valid UTF-8.
std::optional<juce::String> stringFromUtf8 (std::string_view bytes);
} // namespace quenta
