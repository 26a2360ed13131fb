#include "rules/Utf8.h"

namespace quenta
{
bool isValidUtf8 (std::string_view bytes) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes.data());
    const auto* const end = p + bytes.size();

    while (p < end)
    {
        const unsigned lead = *p++;
        if (lead < 0x80)
            continue;

        // The lead byte gives the length and the smallest code point that
        // length may carry; anything smaller is an over-long form.
        int extra;
        char32_t codePoint, smallest;
        if ((lead & 0xe0) == 0xc0)      { extra = 1; codePoint = lead & 0x1f; smallest = 0x80; }
        else if ((lead & 0xf0) == 0xe0) { extra = 2; codePoint = lead & 0x0f; smallest = 0x800; }
        else if ((lead & 0xf8) == 0xf0) { extra = 3; codePoint = lead & 0x07; smallest = 0x10000; }
        else                            return false;

        if (end - p < extra)
            return false;

        for (int i = 0; i < extra; ++i)
        {
            const unsigned next = *p++;
            if ((next & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3f);
        }

        if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
    }
    return true;
}

std::optional<juce::String> stringFromUtf8 (std::string_view bytes)
{
    if (! isValidUtf8 (bytes))
        return std::nullopt;
    if (bytes.empty())
        return juce::String();
    return juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
}
} // namespace quenta
