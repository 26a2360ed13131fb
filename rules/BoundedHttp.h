#pragma once

#include "rules/StopToken.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>

namespace quenta
{
// One HTTP exchange with a server we do not control, the way every client of
// the plug-in makes it: only a 2xx reply counts, its body is read up to a
// bound and never past it, and the caller's stop token ends the exchange at
// any moment (connecting, waiting for the head, reading the body). Run it as
// a background job with a deadline (BackgroundWork.h), which raises that
// token, and a server that holds its reply or drips it byte by byte costs no
// more than the deadline.
//
// Only http and https addresses are asked, and no redirect is followed, so no
// request goes anywhere its address did not say. The web stream would open
// any address its library knows, and a file:// one (file:///dev/zero) is read
// whole inside the library before a byte of it reaches the bound.
struct HttpRequest
{
    juce::String address;
    bool post = false;          // POST `body`, else GET
    std::string body;
    juce::String extraHeaders;  // "Name: value" lines
    // The web stream's own time-out: for connecting, and (its library's
    // low-speed abort) for an exchange that carries less than 100 bytes a
    // second for as long, as one does while the server works on its answer.
    int connectionTimeoutMs = 4000;
    std::size_t maxReplyBytes = 0;
};

struct HttpReply
{
    enum class Failure
    {
        none,
        refused,       // not an http or https address: nothing was sent
        unreachable,   // no connection, or it broke before the whole body came
        notSuccessful, // a status outside 200..299, a redirect too (its body is not read)
        tooLarge,      // a body larger than the bound
        stopped        // the stop token was raised: cancelled, or past the deadline
    };

    Failure failure = Failure::none;
    int status = 0;     // the server's, when it sent one
    std::string body;   // a 2xx reply's whole body

    explicit operator bool() const noexcept { return failure == Failure::none; }
};

// Whether the plug-in may send a request to `address`: http:// or https://
// (in any case) followed by a host, and no white space or control character
// anywhere (the web stream would send nothing for one, and say nothing).
bool isWebAddress (const juce::String& address);

// True when `text` holds white space or a control character (a line break).
bool holdsBlankOrControl (const juce::String& text);

// Never throws (bar memory). Blocks the calling thread: never the message or
// render thread.
HttpReply fetchWithin (const HttpRequest& request, StopToken& stop);
} // namespace quenta
