#pragma once

#include "rules/BackgroundWork.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

// Where reference analyses leave their result: the rulebook text and the
// capture's state (3 done, 4 too short). The processor, the window's side and
// every analysis job share it, so a job that ends after its processor is
// gone still writes into something alive.
//
// Two rules keep a result from landing where it does not belong: a result
// never moves the state away from a capture the user has started since
// (recording or analysis requested), and a result is dropped when a newer
// analysis (a later ticket) has already stored its own.
class ReferenceResult
{
public:
    explicit ReferenceResult (std::shared_ptr<std::atomic<int>> captureState);

    // Message thread, as an analysis starts: its ticket. Later tickets are newer.
    std::uint64_t issueTicket() noexcept;

    // An analysis's end: the rulebook text, or nothing for a capture too
    // short to analyse (the text is then emptied). False when dropped.
    bool finish (std::uint64_t ticket, const std::optional<juce::String>& rulebookJson);

    // The text of the last result stored (empty after a too-short one).
    juce::String rulebookJson() const;

    // The window's side: once a result is stored, hands it over and returns
    // the capture state to idle; each stored result is handed over once.
    struct Finished
    {
        bool tooShort = false;
        juce::String rulebookJson;
    };
    std::optional<Finished> takeFinished();

private:
    const std::shared_ptr<std::atomic<int>> state;
    std::atomic<std::uint64_t> issued { 0 };

    mutable std::mutex lock;
    juce::String text;
    std::uint64_t stored = 0;
};

// The background analysis of one capture: measures `audio`, builds the
// reference rulebook and finishes `result` with `ticket`. A stop ends it
// without a result.
void analyseReference (ReferenceResult& result, std::uint64_t ticket, const juce::AudioBuffer<float>& audio,
                       double sampleRate, const StopToken& stop);

// Starts `analyseReference` as a background job that holds a share of `result`.
quenta::BackgroundJob startReferenceJob (std::shared_ptr<ReferenceResult> result, juce::AudioBuffer<float> audio,
                                         double sampleRate);
