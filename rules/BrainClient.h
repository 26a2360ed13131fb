#pragma once

#include "rules/DecisionRecords.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>

// Client of the optional remote analysis service. Without an address it stays
// disabled and the rule engine decides locally.
class BrainClient
{
public:
    // One reply of the service: a decision record per channel decision, each
    // at the record's initial values where the reply says nothing.
    struct Blob
    {
        bool valid = false;
        std::vector<EqBand> eq;
        GainDecision gain;
        CompressorDecision comp;
        SaturationDecision sat;
        SendsDecision sends;
        DeEsserDecision deess;
        TransientDecision transient;
        VocalChainDecision vocalChain;
    };

    // Looks the address up again (brain.json, then TAVELO_BRAIN_URL); a new
    // address starts a new series of requests.
    void configure();

    // The address from `brain.json`'s "url", else the environment; trimmed of
    // white space and trailing slashes.
    static juce::String lookUpAddress();

    juce::String url;
    juce::String installId;
    juce::String requestKey;
    bool enabled = false;
    int configureTick = 0;
    int attemptsLeft = 0;
    std::atomic<bool> inFlight { false };
    std::shared_ptr<Blob> current;
    std::shared_ptr<Blob> newest;
    std::mutex lock;
};
