/*
 * Turns a speech model's segment texts into the transcript string and the word and sibilant counts
 * the engine divides into rates. Every scan works byte by byte, and bytes of multi-byte UTF-8 are
 * never spaces, tabs, new lines or s/z.
 */
#include "rules/listening/TranscriptText.h"

#include "rules/Utf8.h"

namespace quenta
{
std::string joinSegments (const std::vector<std::string>& segments)
{
    std::string text;
    for (const auto& segment : segments)
        text += segment;

    static const char* const whiteSpace = " \t\n\r\f\v";
    const auto first = text.find_first_not_of (whiteSpace);
    if (first == std::string::npos)
        return {};
    // Example: " hi " gives first 1 and last 2, so the length is 2 and the result is "hi".
    return text.substr (first, text.find_last_not_of (whiteSpace) - first + 1);
}

juce::String transcriptString (const std::string& text)
{
    if (auto decoded = stringFromUtf8 (text))
        return *decoded;

    juce::String bytes;
    bytes.preallocateBytes (text.size() * 2);
    for (const char c : text)
        bytes += juce::String::charToString ((juce::juce_wchar) (unsigned char) c);
    return bytes;
}

int countWords (const std::string& text) noexcept
{
    int words = 0;
    bool inWord = false;
    for (const char c : text)
    {
        const bool separator = c == ' ' || c == '\n' || c == '\t';
        if (! separator && ! inWord)
            ++words;
        // Only the change from separator to non-separator counts, so "a  b" with two spaces gives
        // 2.
        inWord = ! separator;
    }
    return words;
}

int countSibilants (const std::string& text) noexcept
{
    int count = 0;
    for (const char c : text)
        if (c == 's' || c == 'S' || c == 'z' || c == 'Z')
            ++count;
    return count;
}
} // namespace quenta
