/*
 * Turns one transcribed request into parameter changes and a reply. The request goes to the
 * assistant service when an API key is set, and to the local keyword interpreter otherwise, or
 * when the service fails or answers with nothing. Service completions hold only a weak share of
 * `alive`, so a completion that lands after the dispatcher is gone does nothing. Each reply is
 * shown through `showStatus` and spoken as a background job kept in `speeches`, and the destructor
 * cancels those jobs.
 */
#include "assistant/SpokenTweakDispatch.h"

#include "assistant/AssistantConfig.h"
#include "assistant/LocalTweakInterpreter.h"
#include "assistant/MoveApplication.h"
#include "chain/ParameterIds.h"
#include "rules/TrackTables.h"

namespace quenta
{
juce::String spokenTrackType (juce::AudioProcessorValueTreeState& parameters)
{
    if (const auto* raw = parameters.getRawParameterValue (ParamId::instrument))
    {
        const int index = static_cast<int> (raw->load());
        // Index 0 is the automatic choice, so it reports "unknown" as out-of-range values do: a
        // raw 2.0 gives trackTypeNames()[2], while 0.0 or 99.0 gives "unknown".
        if (index > 0 && index < trackTypeNames().size())
            return trackTypeNames()[index];
    }
    return "unknown";
}

juce::String currentValuesLine (juce::AudioProcessorValueTreeState& parameters)
{
    auto percent = [&parameters] (const char* id) -> juce::String
    {
        if (const auto* parameter = parameters.getParameter (id))
            return juce::String (static_cast<int> (parameter->getValue() * 100.0f)) + "%";
        return "?";
    };

    return "Warmth " + percent (ParamId::macWarmth)
         + ", Brightness " + percent (ParamId::macBright)
         + ", Punch " + percent (ParamId::macPunch)
         + ", Width " + percent (ParamId::macWidth)
         + ", Depth " + percent (ParamId::macDepth)
         + ", Vocal " + percent (ParamId::macVocal);
}

SpokenTweakDispatcher::SpokenTweakDispatcher (juce::AudioProcessorValueTreeState& parametersToUse, TextFunction showStatusFunction)
    : SpokenTweakDispatcher (parametersToUse, std::move (showStatusFunction), Options {})
{
}

SpokenTweakDispatcher::SpokenTweakDispatcher (juce::AudioProcessorValueTreeState& parametersToUse,
                                              TextFunction showStatusFunction,
                                              Options optionsToUse)
    : parameters (parametersToUse),
      showStatus (std::move (showStatusFunction)),
      options (std::move (optionsToUse)),
      alive (std::make_shared<SpokenTweakDispatcher*> (this))
{
}

SpokenTweakDispatcher::~SpokenTweakDispatcher()
{
    // Nothing waits here: each job kills its process and ends within a few
    // milliseconds, and the background-work owner joins its thread.
    for (const auto& speech : speeches)
        speech.cancel();
}

void SpokenTweakDispatcher::applySpokenTweak (const juce::String& text, bool proView)
{
    show ("thinking...");

    const auto trackType = spokenTrackType (parameters);
    const auto values = currentValuesLine (parameters);

    // With no key, nothing goes over the network and the reply comes at once from the keyword
    // interpreter.
    if (readApiKey().isEmpty())
    {
        applyLocalTweak (text);
        return;
    }

    // Both the completion and the destructor run on the message thread, so
    // the weak share is either still there for the whole call or already gone.
    std::weak_ptr<SpokenTweakDispatcher*> guard = alive;
    // The track type and values are read before the call, so the service sees the parameters as
    // they were when the request arrived.
    PluginMicClient::interpret (text, trackType, values, proView,
                                [guard, proView, text] (bool ok, const PluginMicClient::Result& result)
                                {
                                    if (const auto self = guard.lock())
                                        (*self)->applyAssistantResult (ok, result, proView, text);
                                },
                                options.serviceAddress);
}

void SpokenTweakDispatcher::applyLocalTweak (const juce::String& text)
{
    const auto reply = quenta::applyLocalTweak (parameters, text);
    show (reply.status);
    if (reply.spoken.isNotEmpty())
        speak (reply.spoken);
}

void SpokenTweakDispatcher::applyAssistantResult (bool ok, const PluginMicClient::Result& result,
                                                  bool proView, const juce::String& text)
{
    // A failed call, or an answer with neither moves nor text, falls back to the keyword
    // interpreter on the same request, so every request still gets a reply.
    if (! ok || (result.moves.empty() && result.text.isEmpty()))
    {
        applyLocalTweak (text);
        return;
    }

    // Moves are applied only when the request was made from the pro view; otherwise the reply is
    // only shown and spoken.
    if (proView)
        applyMoves (parameters, result.moves);

    show ("Juv: " + result.text);
    speak (result.text);
}

void SpokenTweakDispatcher::show (const juce::String& status)
{
    if (showStatus)
        showStatus (status);
}

void SpokenTweakDispatcher::speak (const juce::String& reply)
{
    // When the test seam is set, it replaces background speech entirely, and nothing is added to
    // `speeches`.
    if (options.speak)
    {
        options.speak (reply);
        return;
    }

    // Ended jobs are pruned first, so the list does not grow by one for every reply over the
    // window's life.
    dropFinished (speeches);
    auto speech = options.speechCommand ? speakReply (reply, *options.speechCommand) : speakReply (reply);
    // speakReply hands back a handle of no job when speech is off, the cleaned text is empty or
    // the platform has no speech program, and such handles are not kept.
    if (speech.started())
        speeches.push_back (std::move (speech));
}
} // namespace quenta
