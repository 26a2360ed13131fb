#pragma once

#include "rules/BackgroundWork.h"
#include "rules/BoundedHttp.h"
#include "rules/BoundedJson.h"
#include "rules/DecisionRecords.h"
#include "rules/TrackFeatures.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Client of the optional remote analysis service: it sends the track's
// measurements to the service's "/decide" and hands its newest reply to the
// rule engine, whose channel decisions then take the reply's records instead
// of the rulebook's. Without an address it stays disabled and the rule engine
// decides locally. Message thread, but for the request jobs.
class BrainClient
{
public:
    // One reply of the service: a decision record per channel decision, each
    // at the record's initial values where the reply says nothing. Immutable
    // once published; its numbers are finite and within the ranges the
    // rulebook's own decisions give (BrainReply.cpp).
    struct Blob
    {
        bool valid = false;
        std::vector<EqBand> eq;
        GainDecision gain;
        CompressorDecision comp;
        SaturationDecision sat;
        PanDecision pan;
        SendsDecision sends;
        DeEsserDecision deess;
        TransientDecision transient;
        PitchDecision pitch;

        // The master bus's part of a reply; carried, read by no decision.
        struct Master
        {
            Master() { comp.active = false; }
            CompressorDecision comp;
            std::vector<EqBand> eq;
        } master;

        VocalChainDecision vocalChain;
    };

    // What a request and its reply may be.
    static constexpr const char* decidePath = "/decide";
    static constexpr int defaultDeadlineMs = 10000; // the whole exchange

    // How long a stopped stream may take to notice: the web stream looks up
    // from a quiet connection about once a second.
    static constexpr int stopGraceMs = 2000;
    // A reply of a megabyte of bands is still read (its lists are cut as they
    // are read, below); the count keeps what it costs to some megabytes.
    static constexpr quenta::JsonLimits replyLimits { 1024 * 1024, 32, 262144 };
    static constexpr int attemptsPerKey = 6;

    // The most bands an EQ list of a reply keeps. Bands of kinds the
    // equaliser does not know are carried and take none of its eight filters,
    // so the list may hold far more than eight; the bound only keeps a reply of
    // a megabyte of bands from being copied and compared on every tick.
    static constexpr int maxEqBands = 64;

    BrainClient() = default;
    ~BrainClient(); // cancels a request in flight; its reply goes nowhere
    BrainClient (const BrainClient&) = delete;
    BrainClient& operator= (const BrainClient&) = delete;

    // Looks the address up again (brain.json, then TAVELO_BRAIN_URL); a new
    // address starts a new series of requests. The client is enabled only by
    // an http or https address: any other is refused and nothing is sent.
    void configure();

    // Why the configured address is not used (it is not an http or https
    // address, or holds a space or line break), or empty when it is, or when
    // there is none.
    juce::String addressProblem() const;

    // The address from `brain.json`'s "url", else the environment; trimmed of
    // white space and trailing slashes.
    static juce::String lookUpAddress();

    // The request step of a channel-strip tick: every eighth call looks the
    // address up again; while enabled it takes the newest reply into use,
    // counts the attempts left for this style and instrument and, when none
    // is in flight and one is left, starts the next request. Returns the reply
    // the tick's decisions use: null while disabled or without a valid reply.
    std::shared_ptr<const Blob> requestBrainDecision (const std::string& style, const std::string& trackName,
                                                      const TrackFeatures& features);

    // The request body: one line of JSON, members in the service's order.
    static std::string buildRequest (const std::string& style, const std::string& trackName, const juce::String& installId,
                                     const TrackFeatures& features);

    // A reply body read into a Blob, or nothing: not JSON within the limits,
    // not an object, or an object with an "error" member.
    static std::optional<Blob> parseReply (std::string_view body);

    // The request of one exchange that may take `deadlineMs`. The web stream
    // gives up on its own on a connection that takes longer than its time-out,
    // and on one that carries less than 100 bytes a second for as long (its
    // library's low-speed abort, which a service still working on its answer
    // meets): that time is the deadline, so only the deadline ends an exchange
    // for being slow, and a service answering within it is heard.
    static quenta::HttpRequest requestFor (const juce::String& address, const std::string& body, int deadlineMs);

    // One exchange with the service, as a request job runs it: the reply when
    // a 2xx one came within the bounds and parsed, else null. `httpFailure`,
    // when given, receives how the exchange itself ended.
    static std::shared_ptr<const Blob> fetch (const juce::String& address, const std::string& body, StopToken& stop,
                                              int deadlineMs = defaultDeadlineMs,
                                              quenta::HttpReply::Failure* httpFailure = nullptr);

    // Waits until the request in flight, if any, has ended: its deadline ends
    // it, once its stream has noticed. For a host that renders in audio time
    // and must not let a reply's arrival depend on how fast it renders (the
    // offline renderer). True when the last request got no reply in time
    // (`Exchange::timedOut`).
    bool waitForRequest() const;

    // Sends no more requests to this address (a new one asks again), ends the
    // request in flight and drops any reply not yet taken; the reply in use
    // stays. For a host that waits for each reply and must not wait for a
    // service that has stopped answering.
    void stopAsking();

    // What a request job shares with the client, so the job may outlive it:
    // the newest reply not yet taken, and whether a request is running.
    struct Exchange
    {
        std::mutex lock;
        std::shared_ptr<const Blob> newest; // under `lock`
        std::atomic<bool> inFlight { false };

        // How the last request ended, and whether it got no reply in time: its
        // deadline stopped it, or its stream gave up on a server that had
        // taken at least that long (a refused connection fails at once, and
        // is not a service that keeps its clients waiting).
        std::atomic<quenta::HttpReply::Failure> lastFailure { quenta::HttpReply::Failure::none };
        std::atomic<bool> timedOut { false };
    };

    juce::String url;
    juce::String installId;
    juce::String requestKey;
    bool enabled = false;
    int configureTick = 0;
    int attemptsLeft = 0;
    bool asking = true; // cleared by stopAsking until the address changes
    std::shared_ptr<const Blob> current;
    const std::shared_ptr<Exchange> exchange = std::make_shared<Exchange>();
    int deadlineMs = defaultDeadlineMs;

private:
    void startRequest (std::string body);

    quenta::BackgroundJob request;
};
