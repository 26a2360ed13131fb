#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace quenta
{
// What a state blob may hold. Ours is a few kilobytes, two levels deep.
inline constexpr std::size_t kMaxStateBytes = 1024 * 1024;
inline constexpr int kMaxStateDepth = 32;

// The XML of a state blob the host handed back, or why it was refused.
struct StateBlob
{
    std::unique_ptr<juce::XmlElement> xml;
    juce::String problem;   // empty when `xml` is set
};

// Reads the host's state blob: the framework's binary container ("VC2!", the
// text length, the XML text) around our XML. The text is checked before the
// framework's XML reader sees it, since that reader trusts its input: it
// decodes UTF-8 past the end of a truncated sequence, never returns on some
// processing instructions, expands entities without limit and recurses once
// per level. A blob that fails any check gives no XML, so the caller changes
// nothing. In the XML handed back, every parameter value (a child with "id"
// and "value") that is not a finite float names that parameter's default
// instead, so the host never reads NaN back from us.
StateBlob readStateBlob (const void* data, int sizeInBytes, const juce::AudioProcessorValueTreeState& parameters);

// The text check alone: empty when `text` is XML the framework reads safely,
// else the reason. Accepts the subset of XML the framework writes: an optional
// prolog of declarations, processing instructions and comments, then one
// element of elements, text, comments and CDATA, then comments. Refused:
// invalid UTF-8, control characters, more than kMaxStateBytes or
// kMaxStateDepth levels, document type declarations, processing instructions
// after the prolog, entity references other than the five predefined ones and
// character references to valid characters, and tags that do not match.
juce::String checkStateXml (std::string_view text);
} // namespace quenta
