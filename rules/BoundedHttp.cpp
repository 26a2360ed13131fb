/*
 * Sends one bounded HTTP exchange and maps each way it can end to an HttpReply failure.
 * fetchWithin checks the address, then builds a JUCE URL and web stream that follows no redirect.
 * While a stop hook cancels that stream, it connects, keeps only a 2xx status and reads the body
 * through readAtMost. Once the hook is gone, it checks for a stop, a body past the bound and a
 * body shorter than announced, in that order.
 */
#include "rules/BoundedHttp.h"

#include "rules/BoundedJson.h"

#include <cstring>
#include <memory>
#include <optional>

namespace quenta
{
namespace
{
HttpReply failed (HttpReply::Failure failure, int status = 0)
{
    HttpReply reply;
    reply.failure = failure;
    reply.status = status;
    return reply;
}
} // namespace

bool holdsBlankOrControl (const juce::String& text)
{
    // Iterates code points: everything up to space, DEL, and any other character the framework
    // counts as white space (non-ASCII spaces too).
    for (auto c : text)
        if (c <= 0x20 || c == 0x7f || juce::CharacterFunctions::isWhitespace (c))
            return true;
    return false;
}

bool isWebAddress (const juce::String& address)
{
    if (holdsBlankOrControl (address))
        return false;
    for (const char* scheme : { "http://", "https://" })
        if (address.startsWithIgnoreCase (scheme) && address.length() > (int) std::strlen (scheme))
            return true;
    return false;
}

HttpReply fetchWithin (const HttpRequest& request, StopToken& stop)
{
    if (! isWebAddress (request.address))
        return failed (HttpReply::Failure::refused);

    auto url = juce::URL (request.address);
    if (request.post)
        url = url.withPOSTData (juce::MemoryBlock (request.body.data(), request.body.size()));

    auto stream = std::make_unique<juce::WebInputStream> (url, request.post);
    stream->withExtraHeaders (request.extraHeaders);
    stream->withConnectionTimeout (request.connectionTimeoutMs);
    // With no redirect followed, a 3xx reply reaches the status check below and fails as
    // notSuccessful.
    stream->withNumRedirectsToFollow (0);

    int status = 0;
    std::optional<std::string> body;
    juce::int64 announced = -1;
    {
        // The stream outlives the hook, which a stop may call at any moment.
        const StopToken::HookScope cancelOnStop (stop, [&stream] { stream->cancel(); });
        if (stop.stopRequested())
            return failed (HttpReply::Failure::stopped);

        const bool connected = stream->connect (nullptr) && ! stream->isError();
        // Checked before `connected`, so a connect that failed because the hook cancelled it
        // reports stopped rather than unreachable.
        if (stop.stopRequested())
            return failed (HttpReply::Failure::stopped);
        if (! connected)
            return failed (HttpReply::Failure::unreachable);

        status = stream->getStatusCode();
        if (status < 200 || status > 299)
            return failed (HttpReply::Failure::notSuccessful, status);

        // Negative when the server announced no length; the comparison below then skips the length
        // check.
        announced = stream->getTotalLength();
        body = readAtMost (*stream, request.maxReplyBytes);
    }

    // A stopped or broken transfer ends early and looks like a short body.
    if (stop.stopRequested())
        return failed (HttpReply::Failure::stopped, status);
    if (! body.has_value())
        return failed (HttpReply::Failure::tooLarge, status);
    // A transfer that broke early ends readAtMost like a normal end: 600 bytes of an announced
    // 1000 land here as unreachable.
    if (announced >= 0 && (juce::int64) body->size() != announced)
        return failed (HttpReply::Failure::unreachable, status);

    HttpReply reply;
    reply.status = status;
    reply.body = std::move (*body);
    return reply;
}
} // namespace quenta
