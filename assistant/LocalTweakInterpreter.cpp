/*
 * Answers a spoken request without the network by matching fixed lower-case phrases.
 * applyLocalTweak lower-cases the text into a LocalTweakContext and then runs six macro nudges,
 * the pan placement and the phone-effect switch, in that order. Each step that recognises
 * something appends a piece to the shared summary and counts it. The trimmed summary becomes the
 * status line and the spoken text, or the hint is shown when the count stays at zero.
 */
#include "assistant/LocalTweakInterpreter.h"

#include "assistant/MoveApplication.h"
#include "chain/ParameterIds.h"

namespace quenta
{
namespace
{
// The same size as kMediumMoveStep, so a local nudge moves a macro as far as a medium service move
// does.
constexpr float kMacroStep = 0.14f;

bool containsAny (const juce::String& text, WordList words)
{
    // A plain substring search, so a word also matches inside longer words; the first hit ends the
    // scan.
    for (const auto* word : words)
        if (text.contains (word))
            return true;
    return false;
}

void setIfPresent (juce::AudioProcessorValueTreeState& parameters, const char* id, float normalisedValue)
{
    if (auto* parameter = parameters.getParameter (id))
        setParameterNotifying (*parameter, normalisedValue);
}

juce::AudioParameterChoice* choiceParameter (juce::AudioProcessorValueTreeState& parameters, const char* id)
{
    return dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (id));
}

void selectFutzSection (juce::AudioProcessorValueTreeState& parameters, int index)
{
    // Writes only when the index actually changes, so a repeated request sends the host no
    // redundant change.
    if (auto* section = choiceParameter (parameters, ParamId::fxFutzSection))
        if (section->getIndex() != index)
            setParameterNotifying (*section, choiceIndexToNormalised (*section, static_cast<float> (index)));
}

void addPiece (LocalTweakContext& context, const juce::String& piece)
{
    // Each piece carries trailing spaces as a separator; applyLocalTweak trims the last ones off.
    context.summary << piece;
    ++context.changes;
}

struct PanPhrase
{
    const char* phrase;
    float value;
    const char* piece;
};

constexpr PanPhrase panPhrases[] {
    { "hard left", 0.12f, "hard left  " },
    { "hard right", 0.88f, "hard right " },
    { "pan left", 0.3f, "pan left   " },
    { "pan right", 0.7f, "pan right  " },
};

void placePan (LocalTweakContext& context)
{
    // The first matching phrase wins and the rest are not tried, so one request sets the pan at
    // most once.
    for (const auto& pan : panPhrases)
    {
        if (context.text.contains (pan.phrase))
        {
            setIfPresent (context.parameters, ParamId::trimPan, pan.value);
            addPiece (context, pan.piece);
            return;
        }
    }
}

void switchPhoneEffect (LocalTweakContext& context)
{
    const auto& t = context.text;
    // "phone" is itself a phone word, so any text containing "megaphone" sets both flags. The
    // ternaries below test mega first, so the megaphone settings win.
    const bool mega = containsAny (t, { "megaphone", "bullhorn", "loudhailer", "loud hailer" });
    const bool phone = containsAny (t, { "telephone", "phone", "lo-fi", "lofi", "old radio", "radio" });
    const bool off = containsAny (t, { "no phone", "remove", "normal vocal", "clean vocal", "turn off", "undo" });

    // The off words count only alongside a phone or megaphone word, so a bare "undo" does nothing
    // here.
    if (! mega && ! phone)
        return;

    if (off)
    {
        setIfPresent (context.parameters, ParamId::fxFutz, 0.0f);
        addPiece (context, "phone off  ");
        return;
    }

    setIfPresent (context.parameters, ParamId::fxFutz, mega ? 0.9f : 0.8f);
    setIfPresent (context.parameters, ParamId::fxFutzMega, mega ? 1.0f : 0.0f);

    // chorus, drop or loud selects index 1 and verse or quiet selects index 2. With none of these
    // words, the effect goes back to the whole take.
    if (containsAny (t, { "chorus", "drop", "loud" }))
        selectFutzSection (context.parameters, 1);
    else if (containsAny (t, { "verse", "quiet" }))
        selectFutzSection (context.parameters, 2);
    else
        resetFutzSection (context.parameters);

    addPiece (context, mega ? "megaphone on  " : "telephone on  ");
}
} // namespace

void nudgeMacro (LocalTweakContext& context, const char* parameterId, const char* label,
                 WordList upWords, WordList downWords)
{
    const bool up = containsAny (context.text, upWords);
    const bool down = containsAny (context.text, downWords);
    // When both directions or neither are present, nothing changes and no piece is added. For
    // example, "warmer but muddy" matches an up word and a down word, so warmth is left alone.
    if (up == down)
        return;

    if (auto* parameter = context.parameters.getParameter (parameterId))
        setParameterNotifying (*parameter, parameter->getValue() + (up ? kMacroStep : -kMacroStep));

    addPiece (context, juce::String (up ? "more " : "less ") + label + "  ");
}

void resetFutzSection (juce::AudioProcessorValueTreeState& parameters)
{
    selectFutzSection (parameters, 0);
}

LocalTweakReply applyLocalTweak (juce::AudioProcessorValueTreeState& parameters, const juce::String& text)
{
    // Lower-casing here is what lets every word list be written in lower case.
    LocalTweakContext context { text.toLowerCase(), parameters, {}, 0 };

    nudgeMacro (context, ParamId::macWarmth, "warmth",
                { "warmer", "more warm", "more body", "more bass", "fuller", "thicker" },
                { "less warm", "thinner", "muddy", "cleaner low" });
    nudgeMacro (context, ParamId::macBright, "bright",
                { "brighter", "more air", "more presence", "clearer", "crisper", "airier" },
                { "darker", "less bright", "less harsh", "duller" });
    nudgeMacro (context, ParamId::macPunch, "punch",
                { "punchier", "more punch", "more attack", "snappier", "tighter" },
                { "softer", "less punch", "rounder" });
    nudgeMacro (context, ParamId::macWidth, "width",
                { "wider", "more stereo", "more width" },
                { "narrower", "less wide", "mono", "narrow" });
    nudgeMacro (context, ParamId::macDepth, "depth",
                { "more reverb", "deeper", "more space", "wetter", "further back" },
                { "drier", "less reverb", "closer", "up front", "upfront" });
    nudgeMacro (context, ParamId::macVocal, "vocal",
                { "vocal up", "louder vocal", "more vocal", "push vocal" },
                { "vocal down", "quieter vocal", "less vocal" });

    placePan (context);
    switchPhoneEffect (context);

    if (context.changes == 0)
        return { kLocalTweakHint, {} };

    const auto summary = context.summary.trim();
    // Example: "warmer and wider" gives the summary "more warmth  more width" and the status line
    // "Juv: more warmth  more width".
    return { "Juv: " + summary, summary };
}
} // namespace quenta
