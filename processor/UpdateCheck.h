#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

// What the update check found. Shared between the processor and the check
// thread, so the thread can finish writing after the processor is gone.
struct UpdateInfo
{
    std::atomic<bool> started { false };
    std::atomic<bool> available { false };
    juce::String latestVersion;
    juce::String downloadUrl;
    juce::CriticalSection lock;
};

namespace quenta
{
class UpdateCheckCancel;

// The manifest address: the built-in one, unless QUENTA_UPDATE_URL is set in
// the environment (an empty value turns the check off; tests use a loopback
// server or nothing).
juce::String updateManifestUrl();

// Turns the check off for every processor constructed in this process from
// now on. Programs that build processors for their own use (the offline
// renderer, the benchmarks) are not a session the user opened and never ask.
void setUpdateChecksAllowed (bool allowed);
bool updateChecksAllowed();

// True when `published` is a newer dotted version than `own`.
bool isNewerVersion (const juce::String& published, const juce::String& own);

// The leading decimal number of a version part (blanks and a sign allowed,
// the rest ignored), saturated to the int range instead of overflowing.
int versionPartValue (const juce::String& part);

// Opens an HTTP GET stream, following at most 5 redirects; null when no connection.
std::unique_ptr<juce::InputStream> openUrlStream (const juce::String& address, int connectionTimeoutMs);

// Fills `info` from a manifest's body when it names a newer version. The body
// is read within bounds (64 KB, 16 levels); anything else changes nothing.
void applyManifest (UpdateInfo& info, std::string_view body);

// Reads the manifest at `manifestUrl` and fills `info` when it names a newer
// version. With `cancel`, another thread may stop the request at any moment;
// a cancelled check changes nothing.
void runUpdateCheck (UpdateInfo& info, const juce::String& manifestUrl, UpdateCheckCancel* cancel = nullptr);

// Entry of a check thread: owns a share of the record, so it may finish after
// the processor that started it is gone.
void updateCheckThread (std::shared_ptr<UpdateInfo> info, juce::String manifestUrl,
                        std::shared_ptr<UpdateCheckCancel> cancel);

// Starts the check of `updateManifestUrl()` once per record, on a thread that
// the process-wide owner below cancels and joins at shut-down.
void startUpdateCheckOnce (const std::shared_ptr<UpdateInfo>& info);

// Lets one thread abort another's request: the request registers its stream
// here while it runs, and a cancel aborts that stream (or the request before
// it starts).
class UpdateCheckCancel
{
public:
    void cancel();
    bool isCancelled() const;

    // False when already cancelled; the stream must stay alive until detach().
    bool attach (juce::WebInputStream& stream);
    void detach();

private:
    mutable std::mutex lock;
    juce::WebInputStream* current = nullptr;
    bool cancelled = false;
};

// Owns every running check thread of the process. The framework deletes it
// when it shuts down (before the plug-in library is unloaded or the program's
// main returns); it then cancels the checks and joins their threads, so no
// check runs into code or statics that are going away.
class UpdateCheckThreads final : private juce::DeletedAtShutdown
{
public:
    ~UpdateCheckThreads() override;

    void start (std::shared_ptr<UpdateInfo> info, juce::String manifestUrl);

    // How many checks have a thread that has not been joined yet.
    std::size_t runningCount();

    // Cancels every check and waits for its thread.
    void cancelAndJoinAll();

    JUCE_DECLARE_SINGLETON (UpdateCheckThreads, false)

private:
    UpdateCheckThreads();
    void joinFinished();

    struct Check;
    std::mutex lock;
    std::vector<std::unique_ptr<Check>> checks;
};
} // namespace quenta
