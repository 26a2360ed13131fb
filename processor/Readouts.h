#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <string>

// What the rule engine last decided about the track for the window and the
// renderer to show. The tick's applier writes them on the message thread;
// the render thread reads only `instrumentUnknown`, which holds an Auto
// track whose instrument is still unknown unprocessed.
struct Readouts
{
    std::atomic<bool> instrumentUnknown { false };
    juce::String detectedInstrumentLabel { "unknown" };
    std::atomic<int> dynamicsClass { 1 };

    // The role the session gave the track, as the window describes it.
    struct Role
    {
        std::string key;
        std::string title;
        std::string subtitle;
        std::string summary;
        std::string details;
        int confidence = 0;
    } role;
};
