/*
 * Collects the outcome of background reference analyses in one shared holder. startReferenceJob
 * takes a ticket on the calling thread and runs analyseReference in a background job. That job
 * measures the audio, builds the rulebook text and calls finish, which stores the text under the
 * lock and moves the shared capture state to done or too short. takeFinished, on the window's
 * side, hands that text over and returns the state to idle.
 */
#include "rules/ReferenceResult.h"

#include "chain/ReferenceCapture.h"
#include "rules/ReferenceAnalysis.h"

namespace
{
const char* const kReferenceName = "Reference Match";
}

ReferenceResult::ReferenceResult (std::shared_ptr<std::atomic<int>> captureState)
    : state (std::move (captureState))
{
}

std::uint64_t ReferenceResult::issueTicket() noexcept
{
    // fetch_add returns the count before the increment, so the first ticket is 1. That is above
    // the stored value of 0, so the first finish is never dropped as stale.
    return issued.fetch_add (1) + 1;
}

bool ReferenceResult::finish (std::uint64_t ticket, const std::optional<juce::String>& rulebookJson)
{
    const int outcome = rulebookJson.has_value() ? ReferenceCapture::done : ReferenceCapture::tooShort;

    // The text and the state change together under the lock, so whoever has
    // seen the new state and then takes the lock reads the matching text.
    const std::lock_guard<std::mutex> guard (lock);
    // A ticket at or below the stored one is older or a repeat. For example, ticket 2 ending after
    // ticket 3 was stored is dropped.
    if (ticket <= stored)
        return false;

    // From idle, or over a result the window has not taken yet; never over a
    // capture the user started meanwhile.
    int current = state->load();
    // A failed compare_exchange_weak reloads current, so a state changed meanwhile by another
    // thread is checked again before retrying.
    do
    {
        if (current == ReferenceCapture::recording || current == ReferenceCapture::analysisRequested)
            return false;
    }
    while (! state->compare_exchange_weak (current, outcome));

    stored = ticket;
    text = rulebookJson.value_or (juce::String());
    return true;
}

juce::String ReferenceResult::rulebookJson() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return text;
}

std::optional<ReferenceResult::Finished> ReferenceResult::takeFinished()
{
    const std::lock_guard<std::mutex> guard (lock);
    int current = state->load();
    do
    {
        if (current != ReferenceCapture::done && current != ReferenceCapture::tooShort)
            return std::nullopt;
    }
    while (! state->compare_exchange_weak (current, ReferenceCapture::idle));

    // current still holds the state from before the exchange to idle, which tells which of the two
    // outcomes is being handed over.
    return Finished { current == ReferenceCapture::tooShort, text };
}

void analyseReference (ReferenceResult& result, std::uint64_t ticket, const juce::AudioBuffer<float>& audio,
                       double sampleRate, const StopToken& stop)
{
    const auto analysis = analyseReferenceAudio (audio, sampleRate);
    // A stop discards the finished measurement, so neither the state nor the stored text changes.
    if (stop.stopRequested())
        return;

    if (! analysis.has_value())
        result.finish (ticket, std::nullopt);
    else
        result.finish (ticket, buildReferenceRulebook (*analysis, kReferenceName));
}

quenta::BackgroundJob startReferenceJob (std::shared_ptr<ReferenceResult> result, juce::AudioBuffer<float> audio,
                                         double sampleRate)
{
    // The ticket is taken here, before the job starts, so tickets follow the order analyses start
    // in, not the order they end in.
    const auto ticket = result->issueTicket();
    return quenta::BackgroundWork::start ("quenta-reference",
                                          [result = std::move (result), audio = std::move (audio), ticket, sampleRate] (StopToken& stop)
                                          { analyseReference (*result, ticket, audio, sampleRate, stop); });
}
