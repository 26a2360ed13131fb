// Loading a style's rulebook into the processor, and the hot reload of a
// rulebook file edited while the plug-in runs.
#include "processor/QuentaAudioProcessor.h"

#include "rules/RulebookFile.h"
#include "rules/RulebookReaders.h"

#include <optional>

namespace
{
// A rulebook read from disk together with what the window will show for it.
// Everything is worked out before the processor's rulebook is touched, so a
// file that turns out to be unusable leaves the previous one fully in force.
struct ParsedRulebook
{
    RulebookPtr book;
    juce::String status;
};

juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

std::optional<ParsedRulebook> readRulebook (const juce::File& file)
{
    try
    {
        auto book = loadRulebookFile (file.getFullPathName().toStdString());

        // A `style_name` that is present but not text makes the document unusable
        // as a whole, exactly like a `name` that is not text.
        const auto styleName = book.document.find ("style_name");
        if (styleName != book.document.end() && ! styleName->is_string())
            return std::nullopt;

        auto status = fromUtf8 (rulebookStyleName (book.document, book.name));
        return ParsedRulebook { makeRulebookSnapshot (std::move (book)), std::move (status) };
    }
    catch (...)
    {
        // Unreadable, not JSON, not an object, or a mistyped name: the caller
        // reports it (or, for the hot reload, simply tries again).
        return std::nullopt;
    }
}

// The one place a new rulebook takes effect, for loads and hot reloads alike.
// A hot reload keeps the style (`newStyle` empty); a load switches to it. The
// mix starts over either way: a load resets it here, the tick that made a hot
// reload resets it itself.
void commitRulebook (QuentaAudioProcessor& processor, ParsedRulebook&& parsed, juce::int64 mtimeMs,
                     const std::optional<juce::String>& newStyle)
{
    processor.rulebook = std::move (parsed.book);
    processor.rulebookMtimeMs = mtimeMs;
    processor.rulebookLoaded = true;
    processor.rulebookStatus = std::move (parsed.status);
    if (newStyle.has_value())
        processor.currentStyle = *newStyle;
}
} // namespace

bool QuentaAudioProcessor::takeStyle (const juce::String& styleId)
{
    const auto file = rulebookFileForStyle (styleId);

    if (isRegularRulebookFile (file))
    {
        // The time is taken before the file is read: an edit that lands while
        // we parse then shows up as a newer time and the hot reload takes it.
        const auto mtimeMs = fileModificationTimeMs (file);

        if (auto parsed = readRulebook (file))
        {
            commitRulebook (*this, std::move (*parsed), mtimeMs, styleId);
            return true;
        }
    }

    // The previous rulebook, style and time stay in force; only the window
    // learns that the requested one could not be used.
    rulebookLoaded = false;
    rulebookStatus = "(recipe not found)";
    return false;
}

void QuentaAudioProcessor::loadRulebook (const juce::String& styleId, bool duringRestore)
{
    if (takeStyle (styleId))
        resetMixState (duringRestore);
}

std::optional<ReloadedRulebook> QuentaAudioProcessor::loadFollowedStyle (const std::string& style)
{
    if (! takeStyle (juce::String::fromUTF8 (style.data(), (int) style.size())))
        return std::nullopt;
    return ReloadedRulebook { rulebook, rulebookStatus.toStdString() };
}

std::optional<ReloadedRulebook> QuentaAudioProcessor::reloadRulebookIfChanged()
{
    const auto file = rulebookFileForStyle (currentStyle);
    if (! isRegularRulebookFile (file))
        return std::nullopt;

    const auto mtimeMs = fileModificationTimeMs (file);
    if (mtimeMs == 0 || mtimeMs == rulebookMtimeMs)
        return std::nullopt;

    // A file that does not parse changes nothing; the stored time stays, so it
    // is tried again on the next tick until it parses.
    auto parsed = readRulebook (file);
    if (! parsed)
        return std::nullopt;

    commitRulebook (*this, std::move (*parsed), mtimeMs, std::nullopt);
    return ReloadedRulebook { rulebook, rulebookStatus.toStdString() };
}
