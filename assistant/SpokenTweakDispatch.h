#pragma once

#include "assistant/PluginMicClient.h"
#include "assistant/SpeechOutput.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quenta
{
// The track type the service is told about: the display name of the
// `instrument` choice, or "unknown" for the automatic choice and bad values.
juce::String spokenTrackType (juce::AudioProcessorValueTreeState& parameters);

// "Warmth 50%, Brightness 50%, ..." from the six macros; "?" stands for a
// macro this instance does not have.
juce::String currentValuesLine (juce::AudioProcessorValueTreeState& parameters);

// Answers spoken requests about one instance's track. The window owns one and
// hands it every transcription; everything here runs on the message thread.
// Replies still on their way when the dispatcher (and so the window) is
// destroyed are dropped, and replies still being spoken then fall silent.
class SpokenTweakDispatcher
{
public:
    using TextFunction = std::function<void (const juce::String&)>;

    struct Options
    {
        // Seams for tests: the service's address, and where spoken replies go.
        juce::String serviceAddress = PluginMicClient::serviceAddress;
        TextFunction speak;                           // empty: speakReply
        std::optional<SpeechCommand> speechCommand;   // empty: the platform's
    };

    // `parameters` belong to the window's processor, which outlives the
    // window; `showStatus` sets the window's voice status line.
    SpokenTweakDispatcher (juce::AudioProcessorValueTreeState& parameters, TextFunction showStatus);
    SpokenTweakDispatcher (juce::AudioProcessorValueTreeState& parameters, TextFunction showStatus, Options options);
    ~SpokenTweakDispatcher();

    // A transcribed request; `proView` is the window's view at this moment.
    void applySpokenTweak (const juce::String& text, bool proView);

    // The keyword interpreter on this instance's parameters, shown and spoken.
    void applyLocalTweak (const juce::String& text);

    // The service's answer to a request made with `proView` and `text`.
    void applyAssistantResult (bool ok, const PluginMicClient::Result& result, bool proView, const juce::String& text);

private:
    void show (const juce::String& status);
    void speak (const juce::String& reply);

    juce::AudioProcessorValueTreeState& parameters;
    TextFunction showStatus;
    Options options;

    // Completions hold a weak share of this; once it is gone they do nothing.
    std::shared_ptr<SpokenTweakDispatcher*> alive;

    // The replies being spoken, cancelled when the dispatcher goes.
    std::vector<BackgroundJob> speeches;

    JUCE_DECLARE_NON_COPYABLE (SpokenTweakDispatcher)
};
} // namespace quenta
