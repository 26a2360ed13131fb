#include "processor/UpdateCheck.h"

#include "processor/Version.h"

#include <climits>
#include <cstdlib>
#include <thread>

namespace quenta
{
namespace
{
constexpr const char* kDefaultManifestUrl = "https://quenta.audio/tavelo/manifest.json";
constexpr int kManifestTimeoutMs = 6000;
} // namespace

juce::String updateManifestUrl()
{
    if (const char* overridden = std::getenv ("QUENTA_UPDATE_URL"))
        return juce::String::fromUTF8 (overridden).trim();
    return kDefaultManifestUrl;
}

int versionPartValue (const juce::String& part)
{
    auto p = part.toRawUTF8();
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        ++p;

    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = (*p++ == '-');

    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        value = value * 10 + (*p - '0');
        if (value > static_cast<long long> (INT_MAX) + 1)
            value = static_cast<long long> (INT_MAX) + 1;
    }

    if (negative)
        return static_cast<int> (-value);
    return static_cast<int> (value > INT_MAX ? INT_MAX : value);
}

bool isNewerVersion (const juce::String& published, const juce::String& own)
{
    if (published.isEmpty())
        return false;

    juce::StringArray publishedParts, ownParts;
    publishedParts.addTokens (published, ".", {});
    ownParts.addTokens (own, ".", {});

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

std::unique_ptr<juce::InputStream> openUrlStream (const juce::String& address, int connectionTimeoutMs)
{
    const juce::URL url (address);
    return url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                      .withConnectionTimeoutMs (connectionTimeoutMs)
                                      .withNumRedirectsToFollow (5));
}

void runUpdateCheck (UpdateInfo& info, const juce::String& manifestUrl)
{
    if (manifestUrl.isEmpty())
        return;

    auto stream = openUrlStream (manifestUrl, kManifestTimeoutMs);
    if (stream == nullptr)
        return;

    const auto manifest = juce::JSON::parse (stream->readEntireStreamAsString());
    if (! manifest.isObject())
        return;

    const auto plugin = manifest.getProperty ("plugin", {});
    const auto version = plugin.getProperty ("version", {}).toString();
    const auto download = plugin.getProperty ("download", {}).toString();

    if (! isNewerVersion (version, kVersionText))
        return;

    {
        const juce::ScopedLock sl (info.lock);
        info.latestVersion = version;
        info.downloadUrl = download;
    }
    info.available.store (true, std::memory_order_release);
}

void updateCheckThread (std::shared_ptr<UpdateInfo> info, juce::String manifestUrl)
{
    runUpdateCheck (*info, manifestUrl);
}

void startUpdateCheckOnce (const std::shared_ptr<UpdateInfo>& info)
{
    if (info->started.exchange (true))
        return;

    const auto manifestUrl = updateManifestUrl();
    if (manifestUrl.isEmpty())
        return;

    try
    {
        std::thread (updateCheckThread, info, manifestUrl).detach();
    }
    catch (const std::system_error&)
    {
        // No thread to spare: the check is simply skipped for this instance.
    }
}
} // namespace quenta
