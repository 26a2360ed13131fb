#include "processor/UpdateCheck.h"

#include "processor/Version.h"
#include "rules/BoundedJson.h"

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace quenta
{
namespace
{
constexpr const char* kDefaultManifestUrl = "https://quenta.audio/tavelo/manifest.json";
constexpr int kManifestTimeoutMs = 6000;

// A manifest is a few hundred bytes, three levels deep.
constexpr JsonLimits kManifestLimits { 64 * 1024, 16 };

std::atomic<bool> checksAllowed { true };

std::unique_ptr<juce::WebInputStream> makeGetStream (const juce::String& address, int connectionTimeoutMs)
{
    auto stream = std::make_unique<juce::WebInputStream> (juce::URL (address), false);
    stream->withConnectionTimeout (connectionTimeoutMs);
    stream->withNumRedirectsToFollow (5);
    return stream;
}

// Detaches the stream from the cancel before the stream is destroyed, on
// every way out of the request.
struct AttachedStream
{
    AttachedStream (UpdateCheckCancel* c, juce::WebInputStream& stream)
        : cancel (c), attached (c == nullptr || c->attach (stream)) {}
    ~AttachedStream()
    {
        if (cancel != nullptr && attached)
            cancel->detach();
    }

    UpdateCheckCancel* cancel;
    bool attached;
};
} // namespace

juce::String updateManifestUrl()
{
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
    auto stream = makeGetStream (address, connectionTimeoutMs);
    if (! stream->connect (nullptr) || stream->isError())
        return nullptr;
    return stream;
}

void applyManifest (UpdateInfo& info, std::string_view body)
{
    const auto manifest = parseJsonToVar (body, kManifestLimits);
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
    info.available.store (true, std::memory_order_release);
}

void runUpdateCheck (UpdateInfo& info, const juce::String& manifestUrl, UpdateCheckCancel* cancel)
{
    if (manifestUrl.isEmpty())
        return;

    auto stream = makeGetStream (manifestUrl, kManifestTimeoutMs);
    std::optional<std::string> body;
    {
        const AttachedStream attachment (cancel, *stream);
        if (! attachment.attached)
            return;
        if (stream->connect (nullptr) && ! stream->isError())
            body = readAtMost (*stream, kManifestLimits.maxBytes);
    }

    // A cancelled stream ends early and looks like a short body: drop it.
    if (body.has_value() && (cancel == nullptr || ! cancel->isCancelled()))
        applyManifest (info, *body);
}

void updateCheckThread (std::shared_ptr<UpdateInfo> info, juce::String manifestUrl,
                        std::shared_ptr<UpdateCheckCancel> cancel)
{
    runUpdateCheck (*info, manifestUrl, cancel.get());
}

void startUpdateCheckOnce (const std::shared_ptr<UpdateInfo>& info)
{
    if (info->started.exchange (true) || ! updateChecksAllowed())
        return;

    const auto manifestUrl = updateManifestUrl();
    if (manifestUrl.isEmpty())
        return;

    auto* owner = UpdateCheckThreads::getInstance();

    // The framework's shut-down normally stops the checks. Should a host unload
    // the library without shutting the framework down, this guard's destructor
    // (run as the library goes) still stops them before their code is unmapped.
    struct UnloadGuard
    {
        ~UnloadGuard() { UpdateCheckThreads::deleteInstance(); }
    };
    static UnloadGuard unloadGuard;

    owner->start (info, manifestUrl);
}

void UpdateCheckCancel::cancel()
{
    const std::lock_guard<std::mutex> guard (lock);
    cancelled = true;
    if (current != nullptr)
        current->cancel();
}

bool UpdateCheckCancel::isCancelled() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return cancelled;
}

bool UpdateCheckCancel::attach (juce::WebInputStream& stream)
{
    const std::lock_guard<std::mutex> guard (lock);
    if (cancelled)
        return false;
    current = &stream;
    return true;
}

void UpdateCheckCancel::detach()
{
    const std::lock_guard<std::mutex> guard (lock);
    current = nullptr;
}

struct UpdateCheckThreads::Check
{
    std::shared_ptr<UpdateCheckCancel> cancel = std::make_shared<UpdateCheckCancel>();
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>> (false);
    std::thread thread;
};

JUCE_IMPLEMENT_SINGLETON (UpdateCheckThreads)

UpdateCheckThreads::UpdateCheckThreads() = default;

UpdateCheckThreads::~UpdateCheckThreads()
{
    cancelAndJoinAll();
    clearSingletonInstance();
}

void UpdateCheckThreads::start (std::shared_ptr<UpdateInfo> info, juce::String manifestUrl)
{
    const std::lock_guard<std::mutex> guard (lock);
    joinFinished();

    auto check = std::make_unique<Check>();
    try
    {
        check->thread = std::thread ([info = std::move (info), manifestUrl, cancel = check->cancel, finished = check->finished]
                                     {
                                         updateCheckThread (info, manifestUrl, cancel);
                                         finished->store (true);
                                     });
    }
    catch (const std::system_error&)
    {
        // No thread to spare: the check is simply skipped for this instance.
        return;
    }
    checks.push_back (std::move (check));
}

void UpdateCheckThreads::joinFinished()
{
    for (auto it = checks.begin(); it != checks.end();)
    {
        if ((*it)->finished->load())
        {
            (*it)->thread.join();
            it = checks.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

std::size_t UpdateCheckThreads::runningCount()
{
    const std::lock_guard<std::mutex> guard (lock);
    joinFinished();
    return checks.size();
}

void UpdateCheckThreads::cancelAndJoinAll()
{
    std::vector<std::unique_ptr<Check>> stopping;
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping.swap (checks);
    }

    for (auto& check : stopping)
        check->cancel->cancel();
    for (auto& check : stopping)
        check->thread.join();
}
} // namespace quenta
