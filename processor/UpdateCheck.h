#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

// What the update check found. Shared between the processor and the detached
// check thread, so the thread can finish writing after the processor is gone.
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
// The manifest address: the built-in one, unless QUENTA_UPDATE_URL is set in
// the environment (an empty value turns the check off; tests use a loopback
// server or nothing).
juce::String updateManifestUrl();

// True when `published` is a newer dotted version than `own`.
bool isNewerVersion (const juce::String& published, const juce::String& own);

// The leading decimal number of a version part (blanks and a sign allowed,
// the rest ignored), saturated to the int range instead of overflowing.
int versionPartValue (const juce::String& part);

// Opens an HTTP GET stream, following at most 5 redirects; null when no connection.
std::unique_ptr<juce::InputStream> openUrlStream (const juce::String& address, int connectionTimeoutMs);

// Reads the manifest at `manifestUrl` and fills `info` when it names a newer version.
void runUpdateCheck (UpdateInfo& info, const juce::String& manifestUrl);

// Entry of the detached thread: owns a share of the record, so it may finish
// after the processor that started it is gone.
void updateCheckThread (std::shared_ptr<UpdateInfo> info, juce::String manifestUrl);

// Starts the check of `updateManifestUrl()` on a detached thread once per record.
void startUpdateCheckOnce (const std::shared_ptr<UpdateInfo>& info);
} // namespace quenta
