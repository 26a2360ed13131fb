// Loading a style's rulebook into the processor, and the hot reload of a
// rulebook file edited while the plug-in runs.
#include "processor/QuentaAudioProcessor.h"

#include "rules/BoundedFile.h"
#include "rules/RulebookFile.h"
#include "rules/RulebookReaders.h"

#include <optional>
#include <variant>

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

// A rulebook that could not be used, and why.
struct Refusal
{
    juce::String why;
};

juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

std::variant<ParsedRulebook, Refusal> readRulebook (const juce::File& file)
{
    const auto path = file.getFullPathName();
    try
    {
        auto book = loadRulebookFile (path.toStdString());

        // A `style_name` that is present but not text makes the document unusable
        // as a whole, exactly like a `name` that is not text.
        const auto styleName = book.document.find ("style_name");
        if (styleName != book.document.end() && ! styleName->is_string())
            return Refusal { path + ": its style_name is not text" };

        auto status = fromUtf8 (rulebookStyleName (book.document, book.name));
        return ParsedRulebook { makeRulebookSnapshot (std::move (book)), std::move (status) };
    }
    catch (const quenta::FileRefused& refused)
    {
        // Its own text names the path already.
        quenta::FileRead read;
        read.failure = refused.failure;
        read.maxBytes = rulebookLimits.maxBytes;
        return Refusal { path + ": " + fromUtf8 (read.why()) };
    }
    catch (const std::exception& error)
    {
        // Unreadable, not JSON, not an object, or a mistyped name: the caller
        // reports it (or, for the hot reload, simply tries again).
        return Refusal { path + ": " + fromUtf8 (error.what()) };
    }
    catch (...)
    {
        return Refusal { path + ": cannot be read" };
    }
}

// The one place a new rulebook takes effect, for loads and hot reloads alike.
// A hot reload keeps the style (`newStyle` empty); a load switches to it. The
// mix starts over either way: a load resets it here, the tick that made a hot
// reload resets it itself.
void commitRulebook (EngineSide& engine, ParsedRulebook&& parsed, juce::int64 mtimeMs,
                     const std::optional<juce::String>& newStyle)
{
    engine.rulebook = std::move (parsed.book);
    engine.rulebookMtimeMs = mtimeMs;
    engine.rulebookLoaded = true;
    engine.rulebookStatus = std::move (parsed.status);
    engine.rulebookRefusal.clear();
    if (newStyle.has_value())
        engine.currentStyle = *newStyle;
}
} // namespace

bool QuentaAudioProcessor::takeStyle (const juce::String& styleId)
{
    const auto file = rulebookFileForStyle (styleId);

    if (file == juce::File())
    {
        engineSide.rulebookRefusal = "\"" + styleId + "\" is not a style id a rulebook file can have";
    }
    else if (! isRegularRulebookFile (file))
    {
        engineSide.rulebookRefusal = file.getFullPathName() + (file.exists() ? ": not a regular file" : ": no such file");
    }
    else
    {
        // The time is taken before the file is read: an edit that lands while
        // we parse then shows up as a newer time and the hot reload takes it.
        const auto mtimeMs = fileModificationTimeMs (file);

        auto read = readRulebook (file);
        if (auto* parsed = std::get_if<ParsedRulebook> (&read))
        {
            commitRulebook (engineSide, std::move (*parsed), mtimeMs, styleId);
            return true;
        }
        engineSide.rulebookRefusal = std::get<Refusal> (read).why;
    }

    // The previous rulebook, style and time stay in force; only the window
    // learns that the requested one could not be used.
    engineSide.rulebookLoaded = false;
    engineSide.rulebookStatus = "(recipe not found)";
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
    return ReloadedRulebook { engineSide.rulebook, engineSide.rulebookStatus.toStdString() };
}

std::optional<ReloadedRulebook> QuentaAudioProcessor::reloadRulebookIfChanged()
{
    const auto file = rulebookFileForStyle (engineSide.currentStyle);
    if (! isRegularRulebookFile (file))
        return std::nullopt;

    const auto mtimeMs = fileModificationTimeMs (file);
    if (mtimeMs == 0 || mtimeMs == engineSide.rulebookMtimeMs)
        return std::nullopt;

    // A file that does not parse changes nothing; the stored time stays, so it
    // is tried again on the next tick until it parses.
    auto read = readRulebook (file);
    auto* parsed = std::get_if<ParsedRulebook> (&read);
    if (parsed == nullptr)
    {
        engineSide.rulebookRefusal = std::get<Refusal> (read).why;
        return std::nullopt;
    }

    commitRulebook (engineSide, std::move (*parsed), mtimeMs, std::nullopt);
    return ReloadedRulebook { engineSide.rulebook, engineSide.rulebookStatus.toStdString() };
}
