/*
 * Checks that the plugin's state reader refuses malformed containers and XML without touching any
 * parameter, reads no more bytes than a blob holds, and restores what the framework's own save
 * writes. It also checks that non-finite stored values fall back to parameter defaults. The
 * helpers build the framework's container by hand, so the magic, stored length and terminator can
 * each be set wrong on purpose. Every refused case goes through two paths: readStateBlob directly,
 * which must report a problem and return no tree, and setStateInformation, which must leave a
 * snapshot of normalised values taken beforehand unchanged.
 */
#include "chain/ParameterIds.h"
#include "processor/QuentaAudioProcessor.h"
#include "processor/StateBlobReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
// The framework's container around `text`: magic, little-endian length, the
// text and the terminating zero it writes. The stored length is the text's
// unless given.
std::vector<char> container (const std::string& text, long long storedLength = -1)
{
    // A negative storedLength means the text's own size; the cast to 32 bits lets a caller store
    // values such as 0xfffffffb in the four length bytes unchanged.
    const auto length = (std::uint32_t) (storedLength >= 0 ? storedLength : (long long) text.size());
    std::string blob = "VC2!";
    // The lowest byte goes first, so a length of 9 is written as 9, 0, 0, 0.
    for (int shift = 0; shift < 32; shift += 8)
        blob += (char) ((length >> shift) & 0xff);
    blob += text;
    // The zero is not counted in the stored length, so a blob is 4 + 4 + length + 1 bytes.
    blob += '\0';
    return { blob.begin(), blob.end() };
}

std::string repeat (const std::string& piece, int times)
{
    std::string result;
    // The callers build tens of thousands of copies, for example 30,000 × "<a>" is 90,000 bytes,
    // so the size is reserved once.
    result.reserve (piece.size() * (size_t) times);
    for (int i = 0; i < times; ++i)
        result += piece;
    return result;
}

std::string paramTree (const std::string& children)
{
    // The root element is Quenta, the name the accepted cases below use for the tree.
    return R"(<?xml version="1.0" encoding="UTF-8"?>)" "\n<Quenta>" + children + "</Quenta>";
}

// Every parameter's normalised value, to show a refused blob changed nothing.
std::vector<float> parameterValues (QuentaAudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* p : processor.getParameters())
        values.push_back (p->getValue());
    return values;
}

float plainValue (QuentaAudioProcessor& processor, const char* id)
{
    // Tests compare this with numbers as written in the tree, such as -6 or 3, not with normalised
    // 0 to 1 values.
    return processor.rawParameter (id);
}

struct RefusedCase
{
    const char* name;
    std::vector<char> blob;
};

std::vector<RefusedCase> refusedCases()
{
    // The cases include container faults (too short, wrong magic, stored length 0 or huge) and the
    // reader's own bounds: kMaxStateDepth + 1 nested elements and a text of kMaxStateBytes spaces
    // plus tags. They also include XML features the reader refuses outright, such as a DOCTYPE,
    // entities, a byte-order mark or trailing content.
    std::vector<RefusedCase> cases {
        // The framework's reader never returns on this one.
        { "processing instruction then text inside an element", container ("<a><?p?>x</a>") },
        // It reads one byte past the end decoding this one.
        { "invalid UTF-8", { 0x56, 0x43, 0x32, 0x21, 0x05, 0x00, 0x00, 0x00, 0x3c, 0x61, 0x3e, (char) 0xff, 0x00 } },
        // It overflows the stack on this one (210 KB).
        { "nested 30,000 deep", container (repeat ("<a>", 30000) + repeat ("</a>", 30000)) },
        { "nested one level too deep", container (repeat ("<a>", quenta::kMaxStateDepth + 1) + repeat ("</a>", quenta::kMaxStateDepth + 1)) },
        { "self-recursive entity", container (R"(<!DOCTYPE a [<!ENTITY e "&e;">]><a>&e;</a>)") },
        { "document type declaration", container ("<!DOCTYPE Quenta><Quenta/>") },
        { "undeclared entity", container ("<Quenta>&e;</Quenta>") },
        { "character reference cut at the end", container (R"(<Quenta a="&#x)") },
        { "character reference to zero", container (R"(<Quenta a="&#0;"/>)") },
        { "character reference to a surrogate", container (R"(<Quenta a="&#xD800;"/>)") },
        { "character reference too long", container (R"(<Quenta a="&#00000065;"/>)") },
        { "processing instruction after the element", container ("<Quenta/><?p?>") },
        { "text after the element", container ("<Quenta/>x") },
        { "end tag that does not match", container ("<Quenta><PARAM></Quenta></PARAM>") },
        { "unterminated element", container ("<Quenta><PARAM id=\"outTrim\" value=\"3\"/>") },
        { "unterminated comment", container ("<Quenta><!-- x</Quenta>") },
        { "attribute without quotes", container ("<Quenta a=1/>") },
        { "'<' in an attribute", container (R"(<Quenta a="<"/>)") },
        { "control character", container ("<Quenta>\x01</Quenta>") },
        { "byte-order mark", container ("\xef\xbb\xbf<Quenta/>") },
        { "larger than the bound", container ("<Quenta>" + std::string (quenta::kMaxStateBytes, ' ') + "</Quenta>") },
        { "eight bytes", { 'V', 'C', '2', '!', 1, 0, 0, 0 } },
        { "other magic", { 'V', 'C', '2', '?', 9, 0, 0, 0, '<', 'Q', 'u', 'e', 'n', 't', 'a', '/', '>' } },
        { "stored length 0", container ("<Quenta/>", 0) },
        { "stored length negative", container ("<Quenta/>", 0xfffffffbLL) },
        { "not XML", container ("Quenta") },
    };
    return cases;
}
} // namespace

TEST (StateBlob, HostileBlobsAreRefusedAndChangeNothing)
{
    QuentaAudioProcessor processor;
    // outTrim is moved off its default first, so a refused load that reset parameters to their
    // defaults would also show as a change.
    processor.parameters.getParameter (ParamId::outTrim)->setValueNotifyingHost (0.75f);
    const auto before = parameterValues (processor);

    for (const auto& c : refusedCases())
    {
        // Each case must fail in the reader itself: no tree and a non-empty problem text naming
        // why.
        const auto blob = quenta::readStateBlob (c.blob.data(), (int) c.blob.size(), processor.parameters);
        EXPECT_EQ (blob.xml, nullptr) << c.name;
        EXPECT_TRUE (blob.problem.isNotEmpty()) << c.name;

        // The same bytes through the public entry point must change no normalised value.
        processor.setStateInformation (c.blob.data(), (int) c.blob.size());
        EXPECT_EQ (parameterValues (processor), before) << c.name;
    }
}

TEST (StateBlob, ContainerReadsOnlyWhatTheBlobHolds)
{
    QuentaAudioProcessor processor;
    const auto text = paramTree (R"(<PARAM id="outTrim" value="6"/>)");

    // A stored length beyond the blob is cut to the blob; the text still parses.
    auto blob = container (text, (long long) text.size() + 1000);
    // Dropping the terminating zero makes the blob end right after the text, while the stored
    // length claims 1000 more bytes than exist.
    blob.pop_back();
    EXPECT_NE (quenta::readStateBlob (blob.data(), (int) blob.size(), processor.parameters).xml, nullptr);

    // A stored length inside the text cuts it: what is left is not a document.
    const auto cut = container (text, (long long) text.size() - 3);
    // Three bytes short cuts "</Quenta>" to "</Quen", an end tag with no closing '>'.
    EXPECT_EQ (quenta::readStateBlob (cut.data(), (int) cut.size(), processor.parameters).xml, nullptr);

    // A null pointer must be refused even when the size claims 100 bytes.
    EXPECT_EQ (quenta::readStateBlob (nullptr, 100, processor.parameters).xml, nullptr);
}

TEST (StateBlob, WhatTheFrameworkWritesIsRestored)
{
    QuentaAudioProcessor source;
    source.parameters.getParameter (ParamId::outTrim)->setValueNotifyingHost (0.25f);
    source.parameters.getParameter (ParamId::mixLock)->setValueNotifyingHost (1.0f);
    juce::MemoryBlock saved;
    // The saved blob is whatever the processor writes itself, so the round trip covers the
    // framework's real output rather than a hand-built container.
    source.getStateInformation (saved);

    QuentaAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (parameterValues (restored), parameterValues (source));

    // Everything the framework may write around and inside the tree passes:
    // a prolog, comments, CDATA and references to any character.
    const auto text = "<?xml version=\"1.0\"?>\n<!-- saved -->\n<?app keep?>\n"
                      + paramTree (R"(<!-- c --><PARAM id="outTrim" value="-6"/><PARAM id="x" value="&amp;&lt;&gt;&quot;&apos;&#233;&#x1F600;&#1;"/>)"
                                   "<![CDATA[ <?not a pi?> ]]>")
                      + "\n<!-- end -->\n";
    const auto blob = container (text);
    // An empty string from checkStateXml means the text passed every check.
    EXPECT_EQ (quenta::checkStateXml (text), "");
    restored.setStateInformation (blob.data(), (int) blob.size());
    EXPECT_FLOAT_EQ (plainValue (restored, ParamId::outTrim), -6.0f);
}

TEST (StateBlob, NonFiniteValuesTakeTheParameterDefault)
{
    // The spellings include 1e39, which overflows a float (largest about 3.4e38) but not a double;
    // 1e308, which fits a double; and 1e999, which overflows both.
    const char* values[] = { "nan", "NaN", "-nan", "inf", "-inf", "1e39", "-1e39", "1e308", "1e999" };
    for (const auto* value : values)
    {
        QuentaAudioProcessor processor;
        const auto text = paramTree (std::string (R"(<PARAM id="outTrim" value=")") + value + R"("/>)"
                                     R"(<PARAM id="trimPan" value=")" + value + R"("/>)"
                                     R"(<PARAM id="macVocal" value="3"/>)");
        const auto blob = container (text);
        processor.setStateInformation (blob.data(), (int) blob.size());

        for (const auto* id : { ParamId::outTrim, ParamId::trimPan })
        {
            auto* parameter = processor.parameters.getParameter (id);
            EXPECT_TRUE (std::isfinite (parameter->getValue())) << id << " = " << value;
            // Both sides are normalised values, so a non-finite value is expected to leave the
            // parameter at exactly its default.
            EXPECT_FLOAT_EQ (parameter->getValue(), parameter->getDefaultValue()) << id << " = " << value;
        }
        // A fresh processor is made for each spelling, so this shows that one bad value does not
        // make the reader drop the whole tree.
        EXPECT_FLOAT_EQ (plainValue (processor, ParamId::macVocal), 3.0f) << "the finite value beside them is restored";
    }
}
