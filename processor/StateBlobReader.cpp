/*
 * Unwraps a state blob in a fixed order: the container header, then a text bounded by both the
 * stored length and the blob's size and cut at its first zero byte, then the scan by XmlCheck, and
 * only when that scan reports nothing, juce::parseXML. XmlCheck keeps one cursor into the text, a
 * stack of open tag names that are views into that same text, and the first failure's reason. Its
 * prolog, element and epilogue passes must run in that order, since each starts where the last
 * stopped. Parsed XML then has its out-of-range parameter values rewritten before it is returned.
 */
#include "processor/StateBlobReader.h"

#include "rules/Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quenta
{
namespace
{
// The framework's container: magic, little-endian text length, text.
constexpr std::uint32_t kContainerMagic = 0x21324356; // "VC2!" read as a little-endian int
// Four bytes of magic plus four of length, so a blob of this size or less holds no text.
constexpr int kContainerHeaderBytes = 8;

// Assembles the value byte by byte, so the result is the same on any host byte order: bytes 01 02
// 00 00 give 0x0201, which is 513.
std::uint32_t readLittleEndian32 (const unsigned char* p)
{
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}

// ASCII only, so a tag or attribute name holding any byte of 0x80 or above is refused as
// malformed.
bool isNameStart (char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

bool isNameChar (char c)
{
    return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// These are the four XML whitespace characters, and run() lets exactly these through its
// control-character check.
bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// What a character reference may name: any Unicode scalar value but zero.
// The framework writes every character outside printable ASCII (control
// characters included) as a reference, so anything it can write must pass.
bool isReferableCharacter (std::uint32_t c)
{
    // Zero and the surrogate range are excluded: &#0; and &#xD800; are refused, &#x10FFFF; passes,
    // and &#x110000; does not.
    return c >= 1 && c <= 0x10ffff && ! (c >= 0xd800 && c <= 0xdfff);
}

// A hand-written scanner over the subset of XML the framework writes. It only
// decides whether the text is safe to hand to the framework's reader; it
// builds nothing. Every loop moves forward, so it runs in linear time.
class XmlCheck
{
public:
    // The view is not copied, so the text must outlive the check, and so must openTag and the
    // stack of names that point into it.
    explicit XmlCheck (std::string_view t) : text (t) {}

    juce::String run()
    {
        // The size test comes first, so an oversized text is refused without a scan over it.
        if (text.size() > kMaxStateBytes)
            return "state larger than " + juce::String ((juce::int64) kMaxStateBytes) + " bytes";
        if (! isValidUtf8 (text))
            return "state is not valid UTF-8";
        // The test is byte-wise, so bytes at 0x80 and above, already checked as UTF-8 above, pass;
        // only bytes below 0x20 other than tab, newline and carriage return are refused.
        for (const char c : text)
            if ((unsigned char) c < 0x20 && ! isSpace (c))
                return "state holds a control character";

        // The passes short-circuit, so a later pass never runs after an earlier one fails.
        if (! prolog() || ! element() || ! epilogue())
            return problem;
        // An empty string means the text is accepted.
        return {};
    }

private:
    // Only the first reason is kept, since an outer step may also fail after an inner one has. It
    // returns false so callers can write return fail (...).
    bool fail (const char* why)
    {
        if (problem.isEmpty())
            problem = why;
        return false;
    }

    bool atEnd() const { return pos >= text.size(); }
    // substr clamps at the end of the text, so near the end this compares a shorter piece and
    // gives false rather than reading past.
    bool startsWith (std::string_view s) const { return text.substr (pos, s.size()) == s; }
    void skipSpace() { while (! atEnd() && isSpace (text[pos])) ++pos; }

    // Moves past the next `terminator`; false when there is none.
    bool skipPast (std::string_view terminator)
    {
        // The search starts at the cursor, and on failure the cursor is left where it was.
        const auto found = text.find (terminator, pos);
        if (found == std::string_view::npos)
            return false;
        pos = found + terminator.size();
        return true;
    }

    bool comment()
    {
        // Moves past "<!--", which the callers have already matched.
        pos += 4;
        return skipPast ("-->") || fail ("unterminated comment");
    }

    // Declarations, processing instructions and comments before the element.
    bool prolog()
    {
        for (;;)
        {
            skipSpace();
            if (startsWith ("<?"))
            {
                pos += 2;
                if (! skipPast ("?>"))
                    return fail ("unterminated processing instruction");
            }
            else if (startsWith ("<!--"))
            {
                if (! comment())
                    return false;
            }
            else if (startsWith ("<!"))
            {
                // Any other "<!" here, DOCTYPE included, is refused, which keeps declared entities
                // out.
                return fail ("document type declarations are not accepted");
            }
            else
            {
                // Anything else, text included, is left for element() to accept or refuse.
                return true;
            }
        }
    }

    // Only comments may follow the element.
    bool epilogue()
    {
        for (;;)
        {
            skipSpace();
            if (atEnd())
                return true;
            // The reason is picked by what follows, and a start tag after the element counts as
            // text here.
            if (! startsWith ("<!--"))
                return fail (startsWith ("<?") ? "processing instruction after the document element"
                                               : "text after the document element");
            if (! comment())
                return false;
        }
    }

    std::optional<std::string_view> name()
    {
        const auto start = pos;
        // On failure the cursor has not moved.
        if (atEnd() || ! isNameStart (text[pos]))
            return std::nullopt;
        while (! atEnd() && isNameChar (text[pos]))
            ++pos;
        return text.substr (start, pos - start);
    }

    // At '&': one of the five predefined entities or a character reference.
    bool reference()
    {
        ++pos;
        // Each entity is matched together with its ';', so "&amp" without one falls through to the
        // character-reference test and is refused.
        for (const std::string_view entity : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        {
            if (startsWith (entity))
            {
                pos += entity.size();
                return true;
            }
        }

        if (! startsWith ("#"))
            return fail ("entity references other than the predefined ones are not accepted");
        ++pos;

        const bool hex = startsWith ("x");
        if (hex)
            ++pos;

        std::uint32_t value = 0;
        int digits = 0;
        // The loop stops at ';' or at the end, and the digit counter rises with every character
        // read.
        for (; ! atEnd() && text[pos] != ';'; ++pos, ++digits)
        {
            const char c = text[pos];
            int digit = -1;
            if (c >= '0' && c <= '9')                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')    digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')    digit = c - 'A' + 10;
            // The count is checked before adding, so an eighth digit is refused. Seven hex digits
            // reach at most 0xFFFFFFF, so value cannot overflow 32 bits.
            if (digit < 0 || digits >= 7)
                return fail ("malformed character reference");
            // Example: "&#x4A;" gives 4, then 4*16+10 = 74, from two digits.
            value = value * (hex ? 16u : 10u) + (std::uint32_t) digit;
        }
        // Refuses "&#;" and "&#x;" (no digits), a reference that runs to the end without ';', and
        // values isReferableCharacter rejects.
        if (atEnd() || digits == 0 || ! isReferableCharacter (value))
            return fail ("malformed character reference");
        ++pos;
        return true;
    }

    bool attributeValue()
    {
        if (atEnd() || (text[pos] != '"' && text[pos] != '\''))
            return fail ("attribute value without quotes");
        // The opening quote decides the closing one, so the other quote character may appear
        // inside the value.
        const char quote = text[pos++];
        while (! atEnd() && text[pos] != quote)
        {
            // A raw '<' is refused anywhere in a value, while '>' passes.
            if (text[pos] == '<')
                return fail ("'<' inside an attribute value");
            if (text[pos] == '&')
            {
                if (! reference())
                    return false;
            }
            else
            {
                ++pos;
            }
        }
        if (atEnd())
            return fail ("unterminated attribute value");
        ++pos;
        return true;
    }

    // At '<' of a start tag. Sets `empty` for a self-closed element.
    bool startTag (bool& empty)
    {
        ++pos;
        const auto tag = name();
        if (! tag.has_value())
            return fail ("malformed tag");
        // Held for element() to push, as a view into the text and not a copy.
        openTag = *tag;

        for (;;)
        {
            // Marks the cursor to see whether any whitespace came before the next attribute.
            const auto before = pos;
            skipSpace();
            if (startsWith ("/>"))
            {
                pos += 2;
                empty = true;
                return true;
            }
            if (startsWith (">"))
            {
                ++pos;
                empty = false;
                return true;
            }
            // An attribute must be set apart by whitespace: in <a x="1"y="2">, nothing is skipped
            // after "1", so the tag is refused.
            if (pos == before)
                return fail ("malformed tag");
            if (! name().has_value())
                return fail ("malformed attribute");
            skipSpace();
            if (! startsWith ("="))
                return fail ("attribute without a value");
            ++pos;
            skipSpace();
            if (! attributeValue())
                return false;
        }
    }

    bool endTag (std::vector<std::string_view>& open)
    {
        pos += 2;
        const auto tag = name();
        // Whitespace is allowed between the name and '>', as in </a >.
        skipSpace();
        if (! tag.has_value() || ! startsWith (">"))
            return fail ("malformed end tag");
        ++pos;
        // The name is compared with the innermost open name only: <a><b></a> is refused at "</a>"
        // because "b" is on top. element() has already made sure the stack is not empty.
        if (*tag != open.back())
            return fail ("end tag does not match its start tag");
        open.pop_back();
        return true;
    }

    // The document element and everything inside it, without recursion.
    bool element()
    {
        if (! startsWith ("<"))
            return fail ("no document element");

        // The stack replaces recursion, and its size is the current depth.
        std::vector<std::string_view> open;
        for (;;)
        {
            // The longer openings are tested before the bare "<" branch, since each of them also
            // starts with '<'.
            if (startsWith ("</"))
            {
                if (open.empty())
                    return fail ("end tag without a start tag");
                if (! endTag (open))
                    return false;
            }
            else if (startsWith ("<!--"))
            {
                if (! comment())
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                // Moves past "<![CDATA[". The content is skipped whole, so '<' and '&' inside it
                // are not checked.
                pos += 9;
                if (! skipPast ("]]>"))
                    return fail ("unterminated CDATA section");
            }
            else if (startsWith ("<?"))
            {
                return fail ("processing instruction inside the document element");
            }
            else if (startsWith ("<!"))
            {
                return fail ("declaration inside the document element");
            }
            else if (startsWith ("<"))
            {
                // The depth is tested before the tag is read, so with 32 open elements even a
                // self-closed 33rd is refused.
                if ((int) open.size() >= kMaxStateDepth)
                    return fail ("state nested too deeply");
                bool empty = false;
                if (! startTag (empty))
                    return false;
                // A self-closed element opens nothing, so it is not pushed.
                if (! empty)
                    open.push_back (openTag);
            }
            else if (atEnd())
            {
                // The text ran out while elements were still open.
                return fail ("unterminated element");
            }
            else if (text[pos] == '&')
            {
                if (! reference())
                    return false;
            }
            else
            {
                // Plain text is stepped one byte at a time, and '>' in text passes.
                ++pos;
            }

            // This runs after every step, so the pass ends the moment the document element closes,
            // or after the first tag if that tag was self-closed. What follows is left to
            // epilogue().
            if (open.empty())
                return true;
        }
    }

    std::string_view text;
    std::size_t pos = 0;
    std::string_view openTag;
    // Empty until fail() first sets it.
    juce::String problem;
};

// The value to write for a parameter value the host cannot be given back.
std::optional<juce::String> replacementFor (const juce::String& valueText, const juce::RangedAudioParameter& parameter)
{
    // The parameter tree reads the text as a double and narrows it to float.
    const double value = valueText.getDoubleValue();
    // Example: "1e39" is finite as a double but above the float maximum of about 3.4e38, so it is
    // replaced; "0.5" returns nothing and stays as it is.
    if (std::isfinite (value) && std::abs (value) <= (double) std::numeric_limits<float>::max())
        return std::nullopt;
    // The default is normalised, so it is converted back to the plain value the tree reads.
    return juce::String (parameter.convertFrom0to1 (parameter.getDefaultValue()));
}

void replaceNonFiniteValues (juce::XmlElement& root, const juce::AudioProcessorValueTreeState& parameters)
{
    // Only the root's direct children are looked at, and deeper elements keep their values.
    for (auto* child : root.getChildIterator())
    {
        // Children without both attributes, or whose id names no parameter, are left as they are.
        if (! child->hasAttribute ("id") || ! child->hasAttribute ("value"))
            continue;
        if (auto* parameter = parameters.getParameter (child->getStringAttribute ("id")))
            if (const auto replacement = replacementFor (child->getStringAttribute ("value"), *parameter))
                child->setAttribute ("value", *replacement);
    }
}

StateBlob refused (const juce::String& why)
{
    // Gives no XML and a reason, the form every refusal in readStateBlob takes.
    return { nullptr, why };
}
} // namespace

juce::String checkStateXml (std::string_view text)
{
    // A fresh checker is built for each call, so no cursor or reason carries over.
    return XmlCheck (text).run();
}

StateBlob readStateBlob (const void* data, int sizeInBytes, const juce::AudioProcessorValueTreeState& parameters)
{
    // A blob of exactly the header's size has no room for text and is refused too.
    if (data == nullptr || sizeInBytes <= kContainerHeaderBytes)
        return refused ("state too short");

    const auto* bytes = static_cast<const unsigned char*> (data);
    if (readLittleEndian32 (bytes) != kContainerMagic)
        return refused ("state is not in the expected container");

    // The stored length is a signed int; the text is at most what the blob holds.
    const auto storedLength = (std::int32_t) readLittleEndian32 (bytes + 4);
    // A stored length at 0x80000000 or above turns negative through the signed cast and is refused
    // here, as is zero.
    if (storedLength <= 0)
        return refused ("state holds no text");

    // sizeInBytes is above 8 here, so the subtraction cannot wrap. Example: a 20-byte blob that
    // claims 100 bytes of text gives a text of 12 bytes.
    const auto available = (std::size_t) sizeInBytes - kContainerHeaderBytes;
    std::string_view text (reinterpret_cast<const char*> (bytes + kContainerHeaderBytes),
                           std::min ((std::size_t) storedLength, available));

    // The framework writes a terminating zero and reads the text as a C string.
    if (const auto zero = text.find ('\0'); zero != std::string_view::npos)
        text = text.substr (0, zero);

    // Runs before parseXML, so the parser sees only text the scan accepted.
    if (auto problem = checkStateXml (text); problem.isNotEmpty())
        return refused (problem);

    // The scan can still pass text the parser refuses, so a null result is handled here.
    auto xml = juce::parseXML (*stringFromUtf8 (text));
    if (xml == nullptr)
        return refused ("state is not well-formed XML");

    // Runs before returning, so the caller never sees the values unreplaced.
    replaceNonFiniteValues (*xml, parameters);
    return { std::move (xml), {} };
}
} // namespace quenta
