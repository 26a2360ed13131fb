#include "assistant/SpeechOutput.h"

#include "assistant/AssistantConfig.h"

#if JUCE_LINUX
 #include <unistd.h>
#endif

namespace quenta
{
namespace
{
// After a kill the process is gone at once; this only bounds the reaping loop.
constexpr int kReapLimitMs = 2000;

// How often a waiting job looks at its stop token: a silenced reply ends
// within this.
constexpr int kStopPollMs = 10;

#if JUCE_LINUX
juce::File findOnPath (const juce::String& name)
{
    juce::StringArray folders;
    folders.addTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {});
    folders.addArray (juce::StringArray { "/usr/bin", "/usr/local/bin", "/bin" });

    for (const auto& folder : folders)
    {
        if (! juce::File::isAbsolutePath (folder))
            continue;
        const auto candidate = juce::File (folder).getChildFile (name);
        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }
    return {};
}
#endif
} // namespace

std::optional<SpeechCommand> platformSpeechCommand()
{
   #if JUCE_MAC
    return SpeechCommand { "/usr/bin/say", { "-v", "Samantha" } };
   #elif JUCE_LINUX
    const auto espeak = findOnPath ("espeak-ng");
    if (espeak == juce::File())
        return std::nullopt;
    return SpeechCommand { espeak.getFullPathName(), { "-v", "en-us" } };
   #else
    return std::nullopt;
   #endif
}

juce::String cleanSpeechText (const juce::String& text)
{
    return text.removeCharacters ("*")
               .replace ("try: ", {})
               .replace ("\"", "'")
               .trim();
}

BackgroundJob speakReply (const juce::String& text)
{
    if (! speechEnabled().load())
        return {};

    if (const auto command = platformSpeechCommand())
        return speakReply (text, *command);
    return {};
}

BackgroundJob speakReply (const juce::String& text, const SpeechCommand& command)
{
    if (! speechEnabled().load())
        return {};

    auto cleaned = cleanSpeechText (text);
    if (cleaned.isEmpty())
        return {};

    // No queue: a reply that comes while another is spoken gets a job, and a
    // voice, of its own.
    return BackgroundWork::start ("quenta-speech", [cleaned = std::move (cleaned), command] (StopToken& stop)
                                  { runSpeech (cleaned, command, stop); });
}

void runSpeech (const juce::String& text, const SpeechCommand& command, StopToken& stop)
{
    juce::StringArray arguments { command.program };
    arguments.addArray (command.options);
    arguments.add ("--");
    arguments.add (text);

    juce::ChildProcess process;
    if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return;

    const auto started = juce::Time::getMillisecondCounter();
    while (! process.waitForProcessToFinish (kStopPollMs))
    {
        const auto waited = (int) (juce::Time::getMillisecondCounter() - started);
        if (stop.stopRequested() || waited >= command.waitLimitMs)
        {
            // isRunning() collects the child's exit status, so the wait both
            // lets the kill land and leaves no zombie behind.
            process.kill();
            process.waitForProcessToFinish (kReapLimitMs);
            return;
        }
    }
}
} // namespace quenta
