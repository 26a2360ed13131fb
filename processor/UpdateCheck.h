#pragma once

#include "rules/StopToken.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <string_view>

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

// Fills `info` from a manifest's body when it names a newer version. The body
// is read within bounds (64 KB, 16 levels); anything else changes nothing.
void applyManifest (UpdateInfo& info, std::string_view body);

// Reads the manifest at `manifestUrl` (an http or https address; no redirect
// is followed and only a 2xx reply counts) and fills `info` when it names a
// newer version. With `stop`, another thread may end the request at any
// moment; a stopped check changes nothing.
void runUpdateCheck (UpdateInfo& info, const juce::String& manifestUrl, StopToken* stop = nullptr);

// Starts the check of `updateManifestUrl()` once per record, as a job of the
// background-work owner, which cancels and joins it at shut-down. The job
// holds a share of the record, so it may finish after the processor that
// started it is gone.
void startUpdateCheckOnce (const std::shared_ptr<UpdateInfo>& info);
} // namespace quenta
