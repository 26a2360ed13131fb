#include "assistant/SpeechOutput.h"

#include "assistant/AssistantConfig.h"

#include <system_error>
#include <thread>

#if JUCE_LINUX
 #include <unistd.h>
#endif

namespace quenta
{
namespace
{
// After a kill the process is gone at once; this only bounds the reaping loop.
constexpr int kReapLimitMs = 2000;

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

void speakReply (const juce::String& text)
{
    if (! speechEnabled().load())
        return;

    if (const auto command = platformSpeechCommand())
        speakReply (text, *command);
}

bool speakReply (const juce::String& text, const SpeechCommand& command)
{
    if (! speechEnabled().load())
        return false;

    auto cleaned = cleanSpeechText (text);
    if (cleaned.isEmpty())
        return false;

    try
    {
        std::thread ([cleaned = std::move (cleaned), command] { runSpeech (cleaned, command); }).detach();
        return true;
    }
    catch (const std::system_error&)
    {
        return false;
    }
}

void runSpeech (const juce::String& text, const SpeechCommand& command)
{
    juce::StringArray arguments { command.program };
    arguments.addArray (command.options);
    arguments.add ("--");
    arguments.add (text);

    juce::ChildProcess process;
    if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return;

    if (process.waitForProcessToFinish (command.waitLimitMs))
        return;

    // isRunning() collects the child's exit status, so the loop both waits
    // for the kill to land and leaves no zombie behind.
    process.kill();
    process.waitForProcessToFinish (kReapLimitMs);
}
} // namespace quenta
