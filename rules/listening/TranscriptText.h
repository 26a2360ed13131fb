#pragma once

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

// Non-empty pieces of `text` split at spaces, new lines and tabs.
int countWords (const std::string& text) noexcept;

// Letters s and z in either case.
int countSibilants (const std::string& text) noexcept;
} // namespace quenta
