#include "rules/NumberText.h"

#include <charconv>

std::string fixedText (double value, int decimals)
{
    char text[400];
    const auto result = std::to_chars (text, text + sizeof (text), value + 0.0, std::chars_format::fixed, decimals);
    return std::string (text, result.ptr);
}

std::string generalText (double value)
{
    char text[64];
    const auto result = std::to_chars (text, text + sizeof (text), value + 0.0, std::chars_format::general, 6);
    return std::string (text, result.ptr);
}
