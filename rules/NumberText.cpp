/*
 * Converts doubles to text and back through std::to_chars and std::from_chars, which ignore any
 * locale. Each writer fills a stack buffer and keeps only the characters written. The reader trims
 * spaces and one plus sign before parsing.
 */
#include "rules/NumberText.h"

#include <charconv>
#include <limits>

std::string fixedText (double value, int decimals)
{
    char text[400];
    // Adding 0.0 turns -0.0 into +0.0, so a value that rounds to zero prints with no sign.
    const auto result = std::to_chars (text, text + sizeof (text), value + 0.0, std::chars_format::fixed, decimals);
    return std::string (text, result.ptr);
}

std::string generalText (double value)
{
    char text[64];
    const auto result = std::to_chars (text, text + sizeof (text), value + 0.0, std::chars_format::general, 6);
    return std::string (text, result.ptr);
}

std::optional<double> decimalValue (std::string_view text)
{
    while (! text.empty() && text.front() == ' ')
        text.remove_prefix (1);
    while (! text.empty() && text.back() == ' ')
        text.remove_suffix (1);
    if (! text.empty() && text.front() == '+')
        text.remove_prefix (1);

    double value = 0.0;
    const auto result = std::from_chars (text.data(), text.data() + text.size(), value);
    // Leftover characters after the number reject the text. An out-of-range result that still used
    // the whole text is kept and returned as NaN below.
    if (result.ptr != text.data() + text.size() || (result.ec != std::errc() && result.ec != std::errc::result_out_of_range))
        return std::nullopt;
    return result.ec == std::errc() ? value : std::numeric_limits<double>::quiet_NaN();
}
