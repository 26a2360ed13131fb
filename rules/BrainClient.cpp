// The analysis-service client: its address, the request step of the tick, and
// the request jobs that hand their replies over. The reply's format is in
// BrainReply.cpp.
#include "rules/BrainClient.h"

#include "rules/BoundedFile.h"
#include "rules/BoundedHttp.h"
#include "rules/UserDataFolder.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <utility>

namespace
{
// The body of a request job: it owns its address and body and holds a share
// of the exchange, never the client, so a client destroyed meanwhile is
// never reached. A stopped job (its client gone, or past its deadline) hands
// nothing over.
void brainRequestThread (BrainClient::Exchange& exchange, const juce::String& address, const std::string& body,
                         int deadlineMs, StopToken& stop)
{
    using Failure = quenta::HttpReply::Failure;
    const auto start = std::chrono::steady_clock::now();
    auto failure = Failure::none;
    const auto reply = BrainClient::fetch (address, body, stop, deadlineMs, &failure);
    const auto took = std::chrono::steady_clock::now() - start;

    bool handedOver = false;
    if (reply != nullptr)
    {
        const std::lock_guard<std::mutex> guard (exchange.lock);
        handedOver = ! stop.stopRequested();
        if (handedOver)
            exchange.newest = reply;
    }
    if (! handedOver && stop.stopRequested())
        failure = Failure::stopped;

    exchange.lastFailure.store (failure);
    exchange.timedOut.store (failure == Failure::stopped
                             || (failure == Failure::unreachable
                                 && took >= std::chrono::milliseconds (deadlineMs)));
    exchange.inFlight.store (false);
}
} // namespace

BrainClient::~BrainClient()
{
    request.cancel();
}

juce::String BrainClient::lookUpAddress()
{
    juce::String address;

    static const quenta::JsonMemberNames names { "url" };
    if (const auto parsed = quenta::readJsonFileToVar (userDataFolder().getChildFile ("brain.json"),
                                                       quenta::settingsFileLimits, names))
        if (const auto value = parsed->getProperty ("url", {}); value.isString())
            address = value.toString();

    if (address.isEmpty())
        if (const char* fromEnvironment = std::getenv ("TAVELO_BRAIN_URL"))
            address = juce::String::fromUTF8 (fromEnvironment);

    // White space, then every trailing "/", and again while that leaves more
    // of either ("http://host/ /" ends in neither).
    for (auto previous = juce::String(); previous != address;)
    {
        previous = address;
        address = address.trim();
        while (address.endsWithChar ('/'))
            address = address.dropLastCharacters (1);
    }
    return address;
}

void BrainClient::configure()
{
    const auto address = lookUpAddress();
    if (address != url)
    {
        url = address;
        requestKey.clear();
        asking = true;
    }
    enabled = quenta::isWebAddress (url);
}

juce::String BrainClient::addressProblem() const
{
    if (url.isEmpty() || quenta::isWebAddress (url))
        return {};
    if (quenta::holdsBlankOrControl (url))
    {
        // On one line, whatever it holds.
        juce::String shown;
        for (auto c : url)
            shown << (c == '\n' ? juce::String ("\\n") : c == '\r' ? juce::String ("\\r") : c == '\t' ? juce::String ("\\t")
                      : c < 0x20 || c == 0x7f ? juce::String ("?") : juce::String::charToString (c));
        return shown.quoted() + " is refused: an address holds no space or line break";
    }
    return url + " is not an http or https address";
}

std::shared_ptr<const BrainClient::Blob> BrainClient::requestBrainDecision (const std::string& style,
                                                                            const std::string& trackName,
                                                                            const TrackFeatures& features)
{
    // The address is looked up again every eighth tick (4 s).
    if (configureTick++ > 6)
    {
        configureTick = 0;
        configure();
    }

    if (! enabled)
    {
        current = nullptr;
        return nullptr;
    }

    {
        const std::lock_guard<std::mutex> guard (exchange->lock);
        if (exchange->newest != nullptr)
            current = std::exchange (exchange->newest, nullptr);
    }

    // Six requests per style and instrument, one after another; a reply stays
    // in use across a change of either until a newer one comes.
    const auto key = juce::String::fromUTF8 ((style + "|" + features.detectedInstrument).c_str());
    if (key != requestKey)
    {
        requestKey = key;
        attemptsLeft = attemptsPerKey;
    }

    if (asking && ! exchange->inFlight.load() && attemptsLeft > 0)
    {
        --attemptsLeft;
        startRequest (buildRequest (style, trackName, installId, features));
    }

    return current != nullptr && current->valid ? current : nullptr;
}

void BrainClient::startRequest (std::string body)
{
    exchange->lastFailure.store (quenta::HttpReply::Failure::none);
    exchange->timedOut.store (false);
    exchange->inFlight.store (true);
    request = quenta::BackgroundWork::start (
        "quenta-brain",
        [shared = exchange, address = url + decidePath, body = std::move (body), deadline = deadlineMs] (StopToken& stop)
        { brainRequestThread (*shared, address, body, deadline, stop); },
        deadlineMs);

    // No thread to spare: the attempt is spent and the next tick may try again.
    if (! request.started())
        exchange->inFlight.store (false);
}

bool BrainClient::waitForRequest() const
{
    // A stream that has not noticed its stop by then is past its deadline too.
    if (exchange->inFlight.load() && ! request.waitUntilFinished (deadlineMs + stopGraceMs))
        return true;
    return exchange->timedOut.load();
}

void BrainClient::stopAsking()
{
    asking = false;
    request.cancel();
    const std::lock_guard<std::mutex> guard (exchange->lock);
    exchange->newest = nullptr;
}

std::string BrainClient::buildRequest (const std::string& style, const std::string& trackName, const juce::String& installId,
                                       const TrackFeatures& features)
{
    using Json = nlohmann::ordered_json;

    Json bands = Json::object();
    for (const auto& [name, share] : features.frequencyBands)
        bands[name] = share;

    Json request { { "style", style },
                   { "instrument", features.detectedInstrument },
                   { "filename", trackName },
                   { "instrumentIndex", 0 } };
    if (installId.isNotEmpty())
        request["installId"] = installId.toStdString();
    request["features"] = Json { { "detectedInstrument", features.detectedInstrument },
                                 { "rmsDbfs", features.rmsDbfs },
                                 { "peakDbfs", features.peakDbfs },
                                 { "crestFactorDb", features.crestFactorDb },
                                 { "lufsIntegrated", features.lufsIntegrated },
                                 { "dynamicRangeDb", features.dynamicRangeDb },
                                 { "spectralCentroidHz", features.spectralCentroidHz },
                                 { "spectralRolloffHz", features.spectralRolloffHz },
                                 { "transientDensity", features.transientDensity },
                                 { "stereoWidth", features.stereoWidth },
                                 { "stereoCorrelation", features.stereoCorrelation },
                                 { "frequencyBands", std::move (bands) } };

    // A host's track name is not always valid UTF-8: such bytes are replaced
    // rather than failing the request.
    return request.dump (-1, ' ', false, Json::error_handler_t::replace);
}

quenta::HttpRequest BrainClient::requestFor (const juce::String& address, const std::string& body, int deadlineMs)
{
    quenta::HttpRequest request;
    request.address = address;
    request.post = true;
    request.body = body;
    request.extraHeaders = "Content-Type: application/json";
    request.connectionTimeoutMs = deadlineMs;
    request.maxReplyBytes = replyLimits.maxBytes;
    return request;
}

std::shared_ptr<const BrainClient::Blob> BrainClient::fetch (const juce::String& address, const std::string& body, StopToken& stop,
                                                           int deadlineMs, quenta::HttpReply::Failure* httpFailure)
{
    const auto reply = quenta::fetchWithin (requestFor (address, body, deadlineMs), stop);
    if (httpFailure != nullptr)
        *httpFailure = reply.failure;
    if (! reply)
        return nullptr;

    auto blob = parseReply (reply.body);
    if (! blob.has_value())
        return nullptr;
    return std::make_shared<const Blob> (std::move (*blob));
}
