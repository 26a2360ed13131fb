/*
 * Turns a rulebook name into a file stem and writes the text into the rulebooks folder. The caller
 * learns from the replace call's result whether the write went through.
 */
#include "editor/RulebookWriter.h"

#include "rules/RulebookFile.h"

#include <cwctype>

namespace quenta
{
juce::String sanitisedRulebookName (const juce::String& name)
{
    juce::String stem;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // For example, "A/B mix!" becomes "A_B mix_".
        stem += (std::iswalnum ((wint_t) c) != 0 || c == '-' || c == ' ') ? c : (juce::juce_wchar) '_';
    }
    stem = stem.trim().substring (0, 40);
    return stem.isEmpty() ? juce::String ("reference") : stem;
}

WrittenRulebook writeRulebookFile (const juce::String& name, const juce::String& text)
{
    const auto folder = rulebooksFolder();
    folder.createDirectory();
    const auto file = folder.getChildFile (sanitisedRulebookName (name) + ".json");
    return { file, file.replaceWithText (text, false, false, "\r\n") };
}
} // namespace quenta
