/*
 * Checks and repairs UTF-8 byte strings. sequenceLength measures one well-formed sequence,
 * rejecting truncated, over-long, surrogate and out-of-range forms; the validator walks a string
 * with it and fails on the first bad byte. The repairing copy replaces each bad byte and resumes
 * at the next one, and the juce helpers convert on top of these two functions.
 */
#include "rules/Utf8.h"

namespace quenta
{
namespace
{
// The length of the well-formed sequence that starts at `p`, or 0 when none does.
int sequenceLength (const unsigned char* p, const unsigned char* end) noexcept
{
    const unsigned lead = *p;
    // Bytes below 0x80 are single-byte characters with nothing more to check.
    if (lead < 0x80)
        return 1;

    // The lead byte gives the length and the smallest code point that
    // length may carry; anything smaller is an over-long form.
    int extra;
    char32_t codePoint, smallest;
    // A continuation byte (0x80 to 0xbf) or a byte of 0xf8 and above cannot lead, so it falls to
    // the last branch.
    if ((lead & 0xe0) == 0xc0)      { extra = 1; codePoint = lead & 0x1f; smallest = 0x80; }
    else if ((lead & 0xf0) == 0xe0) { extra = 2; codePoint = lead & 0x0f; smallest = 0x800; }
    else if ((lead & 0xf8) == 0xf0) { extra = 3; codePoint = lead & 0x07; smallest = 0x10000; }
    else                            return 0;

    // The sequence needs `extra` bytes after the lead; fewer left before `end` means it was cut
    // off.
    if (end - p <= extra)
        return 0;

    for (int i = 1; i <= extra; ++i)
    {
        const unsigned next = p[i];
        if ((next & 0xc0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3f);
    }

    // Example: C0 80 decodes to 0, below 0x80, so it is rejected as over-long.
    if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return 0;
    return extra + 1;
}
} // namespace

bool isValidUtf8 (std::string_view bytes) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes.data());
    const auto* const end = p + bytes.size();

    while (p < end)
    {
        const int length = sequenceLength (p, end);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

std::string validUtf8 (std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*> (bytes.data());
    const auto* const end = p + bytes.size();

    std::string text;
    text.reserve (bytes.size());
    while (p < end)
    {
        const int length = sequenceLength (p, end);
        if (length == 0)
        {
            // Only the lead byte is consumed, so a cut-off three-byte sequence at the end yields
            // one replacement per byte left.
            text += "\xef\xbf\xbd";
            ++p;
            continue;
        }
        text.append (reinterpret_cast<const char*> (p), (size_t) length);
        p += length;
    }
    return text;
}

juce::String validUtf8String (const juce::String& text)
{
    const auto valid = validUtf8 (std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    return juce::String::fromUTF8 (valid.data(), (int) valid.size());
}

std::optional<juce::String> stringFromUtf8 (std::string_view bytes)
{
    if (! isValidUtf8 (bytes))
        return std::nullopt;
    // An empty view is handled apart, so no pointer range is built from its data.
    if (bytes.empty())
        return juce::String();
    return juce::String (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
}
} // namespace quenta
