/*
 * Decides whether a newer version of the plug-in is published. startUpdateCheckOnce claims a
 * per-record flag, resolves the manifest address and hands runUpdateCheck to a background job
 * bounded by a deadline. runUpdateCheck fetches the manifest with a connection timeout and a
 * reply-size cap, then passes the body to applyManifest. applyManifest parses it within JSON
 * limits, reads plugin.version and plugin.download, and compares the version part by part with
 * isNewerVersion. Only a newer version is written: first the strings under the record's lock, then
 * the available flag with release ordering, so a reader that sees the flag with acquire also finds
 * the strings set.
 */
#include "processor/UpdateCheck.h"

#include "processor/Version.h"
#include "rules/BackgroundWork.h"
#include "rules/BoundedHttp.h"
#include "rules/BoundedJson.h"

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

namespace quenta
{
namespace
{
constexpr const char* kDefaultManifestUrl = "https://quenta.audio/tavelo/manifest.json";
// This limits only the connection; kManifestDeadlineMs bounds the whole job, reply included.
constexpr int kManifestTimeoutMs = 6000;
// The whole check, a server that accepts and then holds or drips its reply
// included, ends this long after it started.
constexpr int kManifestDeadlineMs = 20000;

// A manifest is a few hundred bytes, three levels deep, a handful of values.
constexpr JsonLimits kManifestLimits { 64 * 1024, 16, 1024 };

// Process-wide and atomic because any thread may clear or read it; checks started after it is
// cleared are skipped.
std::atomic<bool> checksAllowed { true };
} // namespace

juce::String updateManifestUrl()
{
    // A set variable wins even when empty, and it is trimmed. An empty result is what
    // startUpdateCheckOnce and runUpdateCheck treat as "no check".
    if (const char* overridden = std::getenv ("QUENTA_UPDATE_URL"))
        return juce::String::fromUTF8 (overridden).trim();
    return kDefaultManifestUrl;
}

void setUpdateChecksAllowed (bool allowed)
{
    checksAllowed.store (allowed);
}

bool updateChecksAllowed()
{
    return checksAllowed.load();
}

int versionPartValue (const juce::String& part)
{
    auto p = part.toRawUTF8();
    // Parsing follows the leading number only. Leading blanks and one sign are skipped, and digits
    // are read up to the first non-digit: "12rc1" gives 12, while "abc" and "" give 0.
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;

    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (*p++ == '-');

    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        value = value * 10 + (*p - '0');
        // The running value is capped at INT_MAX + 1 so a negative part can reach INT_MIN without
        // overflow. "99999999999" gives INT_MAX and "-99999999999" gives INT_MIN.
        if (value > static_cast<long long> (INT_MAX) + 1)
            value = static_cast<long long> (INT_MAX) + 1;
    }

    if (negative)
        return static_cast<int> (-value);
    return static_cast<int> (value > INT_MAX ? INT_MAX : value);
}

bool isNewerVersion (const juce::String& published, const juce::String& own)
{
    // An empty version, such as a manifest without one, is never newer.
    if (published.isEmpty())
        return false;

    juce::StringArray publishedParts, ownParts;
    publishedParts.addTokens (published, ".", {});
    ownParts.addTokens (own, ".", {});

    // Missing parts count as 0, so "1.2" equals "1.2.0". Parts compare as numbers, so "1.10" is
    // newer than "1.9".
    const int count = juce::jmax (publishedParts.size(), ownParts.size());
    for (int k = 0; k < count; ++k)
    {
        const int p = k < publishedParts.size() ? versionPartValue (publishedParts[k]) : 0;
        const int b = k < ownParts.size() ? versionPartValue (ownParts[k]) : 0;
        if (p != b)
            return p > b;
    }
    return false;
}

void applyManifest (UpdateInfo& info, std::string_view body)
{
    static const JsonMemberNames names { "plugin", "version", "download" };
    const auto manifest = parseJsonToVar (body, kManifestLimits, names);
    // Unparsable input, input beyond the limits, or a non-object top level changes nothing. A
    // missing plugin or version member yields an empty version, which is rejected below.
    if (! manifest.has_value() || ! manifest->isObject())
        return;

    const auto plugin = manifest->getProperty ("plugin", {});
    const auto version = plugin.getProperty ("version", {}).toString();
    const auto download = plugin.getProperty ("download", {}).toString();

    if (! isNewerVersion (version, kVersionText))
        return;

    {
        const juce::ScopedLock sl (info.lock);
        info.latestVersion = version;
        info.downloadUrl = download;
    }
    // The flag is stored after the lock is released, so a reader that sees it set finds both
    // strings already written.
    info.available.store (true, std::memory_order_release);
}

void runUpdateCheck (UpdateInfo& info, const juce::String& manifestUrl, StopToken* stop)
{
    if (manifestUrl.isEmpty())
        return;

    // Used when no token is passed, so the request runs to its own timeout and size limits.
    StopToken unstoppable;
    HttpRequest request;
    request.address = manifestUrl;
    request.connectionTimeoutMs = kManifestTimeoutMs;
    request.maxReplyBytes = kManifestLimits.maxBytes;

    // Only a whole 2xx reply is a manifest: a 404 or 500 page that happens to
    // hold one says nothing about what is published.
    const auto reply = fetchWithin (request, stop != nullptr ? *stop : unstoppable);
    // A failed or stopped fetch leaves the record untouched.
    if (reply)
        applyManifest (info, reply.body);
}

void startUpdateCheckOnce (const std::shared_ptr<UpdateInfo>& info)
{
    // The exchange marks the record started before the allowance is tested. A record refused here,
    // or one whose address is empty, never starts a check on a later call.
    if (info->started.exchange (true) || ! updateChecksAllowed())
        return;

    const auto manifestUrl = updateManifestUrl();
    if (manifestUrl.isEmpty())
        return;

    // No thread to spare: the check is simply skipped for this instance.
    BackgroundWork::start ("quenta-update", [info, manifestUrl] (StopToken& stop)
                           { runUpdateCheck (*info, manifestUrl, &stop); },
                           kManifestDeadlineMs);
}
} // namespace quenta
