/*
 * Holds the twelve parameters the language model may move and builds the fixed system prompt from
 * them. The one table feeds both the prompt's list of valid parameters and isAssistantParameter,
 * which the move code checks before it writes anything. Adding or removing a row therefore changes
 * what the model is told and what is accepted in one step. The prompt asks for a JSON document of
 * moves and advice in the shape the reply reader extracts. It is built once and then reused for
 * every request.
 */
#include "assistant/AssistantPrompt.h"

#include "chain/ParameterIds.h"

namespace quenta
{
const std::array<AssistantParameter, 12>& assistantParameters()
{
    // A function-local static built on first use. The meanings go into the prompt word for word,
    // including the absolute scales for pan and the phone effect, which are the model's only guide
    // to absolute values.
    static const std::array<AssistantParameter, 12> table { {
        { ParamId::macWarmth, "low-end body and warmth: bass weight, low-mid fullness" },
        { ParamId::macBright, "high-end air, presence, brightness, clarity" },
        { ParamId::macPunch, "attack, snap, transient impact, punch" },
        { ParamId::macWidth, "stereo width and spread" },
        { ParamId::macDepth, "reverb, depth, space, ambience, how far back in the mix" },
        { ParamId::macVocal, "vocal level relative to the mix" },
        { ParamId::trimPan, "pan position; absolute 0 = hard left, 0.25 = left, 0.5 = centre, 0.75 = right, 1 = hard right" },
        { ParamId::trimVerb, "reverb send level" },
        { ParamId::pitchAmount, "pitch correction strength" },
        { ParamId::fxFutz, "telephone/megaphone/lo-fi vocal effect amount; absolute 0 = off, 0.8 = on" },
        { ParamId::fxFutzMega, "megaphone flavour instead of telephone; absolute 0 = telephone, 1 = megaphone" },
        { ParamId::fxFutzSection, "where the phone effect plays; absolute 0 = whole take, 1 = loud parts or chorus, 2 = quiet parts or verse" },
    } };
    return table;
}

bool isAssistantParameter (const juce::String& id)
{
    // An exact, case-sensitive match over the twelve ids; a linear scan is enough at this size.
    for (const auto& parameter : assistantParameters())
        if (id == parameter.id)
            return true;
    return false;
}

namespace
{
// Kept in one place with the parameter table above, so the list the model is
// shown and the list the window accepts cannot drift apart.
juce::String buildSystemPrompt()
{
    const juce::String dash (juce::CharPointer_UTF8 (" \xe2\x80\x94 "));   // em dash
    const juce::String arrow (juce::CharPointer_UTF8 (" \xe2\x86\x92 "));  // right arrow

    juce::String prompt;
    // The prompt is built in sections: role, output format, the parameter list, the amount guide,
    // phrase examples, and the fallback for unclear requests.
    prompt << "You are TAVELO, a per-track mixing assistant built into a DAW plug-in. "
              "The user has just spoken about one specific track. Your task is to translate what they said "
              "into precise parameter moves for that track only.\n\n";

    // The format block names the members the reply reader looks for (moves, param, direction,
    // amount, absolute, value, advice). A name changed here but not there leaves that field
    // unread.
    prompt << "Return ONLY raw JSON. No markdown, no code blocks, no explanation outside the JSON. "
              "Use exactly this format:\n"
              "{\n"
              "  \"moves\": [\n"
              "    {\"param\": \"PARAM\", \"direction\": \"up|down\", \"amount\": \"small|medium|large\"},\n"
              "    {\"param\": \"trimPan\", \"absolute\": true, \"value\": 0.5}\n"
              "  ],\n"
              "  \"advice\": \"Short plain-English description (max 8 words)\"\n"
              "}\n\n";

    prompt << "Valid parameters:\n";
    // One line per table row, the id and then its meaning, in table order.
    for (const auto& parameter : assistantParameters())
        prompt << parameter.id << dash << parameter.meaning << "\n";
    prompt << "\n";

    prompt << "Amount guide: small = a subtle tweak, medium = a noticeable change, large = a strong move.\n\n";

    // Each pair is a quoted user phrase and the move it suggests, printed as phrase, arrow, move.
    const char* const examples[][2] {
        { "\"muddy\"", "macWarmth down (medium)" },
        { "\"harsh\" or \"brittle\"", "macBright down" },
        { "\"missing in the mix\"", "the relevant level up, and maybe macPunch up" },
        { "\"too in your face\"", "macDepth up and/or macVocal down" },
        { "\"needs more air\"", "macBright up" },
        { "\"thin\"", "macWarmth up" },
        { "\"kick getting lost\"", "macPunch up" },
        { "\"too wide\"", "macWidth down" },
        { "\"centre it\" or \"mono it\"", "trimPan absolute 0.5" },
        { "\"push it forward\" or \"up front\"", "macDepth down, and macVocal up if it is a vocal" },
        { "\"telephone\", \"phone\" or \"lo-fi vocal\"", "fxFutz absolute 0.8 and fxFutzMega absolute 0" },
        { "\"megaphone\" or \"bullhorn\"", "fxFutz absolute 0.9 and fxFutzMega absolute 1" },
        { "\"on the chorus\"", "fxFutzSection absolute 1" },
        { "\"on the verse\"", "fxFutzSection absolute 2" },
    };
    prompt << "How to read engineer language:\n";
    for (const auto& example : examples)
        prompt << example[0] << arrow << example[1] << "\n";
    prompt << "\n";

    prompt << "If the request is unclear, return an empty moves array and ask for clarification in the advice.\n"
              "Never touch output, make-up or level parameters that are not in the list above.";
    return prompt;
}
} // namespace

const juce::String& assistantSystemPrompt()
{
    // Built once per process. C++ runs this initialisation only once, even when several threads
    // make the first call together, and the returned reference stays valid for the whole program.
    static const juce::String prompt = buildSystemPrompt();
    return prompt;
}
} // namespace quenta
