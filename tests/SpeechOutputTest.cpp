#include "AssistantTestSupport.h"

#include "assistant/AssistantConfig.h"
#include "assistant/SpeechOutput.h"
#include "assistant/SpokenTweakDispatch.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/types.h>

using quenta::test::loadedMachineMs;
using quenta::test::waitUntil;

namespace
{
struct CleanCase
{
    const char* in;
    const char* out;
};

class SpeechCleaning : public ::testing::TestWithParam<CleanCase>
{
};

TEST_P (SpeechCleaning, StripsMarkupForTheVoice)
{
    EXPECT_EQ (quenta::cleanSpeechText (GetParam().in), juce::String (GetParam().out));
}

INSTANTIATE_TEST_SUITE_P (
    Texts, SpeechCleaning,
    ::testing::Values (
        CleanCase { "*Warmer* and **brighter**", "Warmer and brighter" },
        CleanCase { "turn the \"Depth\" knob", "turn the 'Depth' knob" },
        CleanCase { "try: more air", "more air" },
        CleanCase { "Try: more air", "Try: more air" },
        CleanCase { "  * * *  ", "" },
        CleanCase { "\n less reverb \t", "less reverb" }));

// A stand-in for the speech program: records its arguments, one per line, in
// a file of its own, and can be told to hang on after that.
class FakeSpeech : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = quenta::test::freshScratchFolder ("fake-speech");
        ASSERT_TRUE (folder.isDirectory());
        previousSwitch = quenta::speechEnabled().load();
        quenta::speechEnabled() = true;
    }

    void TearDown() override
    {
        quenta::speechEnabled() = previousSwitch;
        folder.deleteRecursively();
    }

    // A reply that would speak on long past any wait of the test's, so one
    // that ended was ended.
    static constexpr int longHoldSeconds = 3 * loadedMachineMs / 1000;
    static constexpr int longWaitLimitMs = 2 * loadedMachineMs;

    // `holdSeconds` > 0: the stand-in keeps running that long after recording.
    quenta::SpeechCommand makeCommand (int holdSeconds = 0, int waitLimitMs = 15000)
    {
        return makeScript ("say-" + juce::String (holdSeconds),
                           holdSeconds > 0 ? "exec sleep " + juce::String (holdSeconds) + "\n" : juce::String(), waitLimitMs);
    }

    // A stand-in that keeps running until `release()` (or, forgotten, long
    // past any wait of the test's).
    quenta::SpeechCommand makeHeldCommand()
    {
        return makeScript ("say-held",
                           "i=0\n"
                           "while [ ! -e \"" + releaseFile().getFullPathName() + "\" ] && [ $i -lt " + juce::String (20 * longHoldSeconds) + " ]; do\n"
                           "  sleep 0.05; i=$((i + 1))\n"
                           "done\n",
                           longWaitLimitMs);
    }

    juce::File releaseFile() const { return folder.getChildFile ("release"); }
    void release() const { releaseFile().create(); }

    quenta::SpeechCommand makeScript (const juce::String& name, const juce::String& after, int waitLimitMs)
    {
        auto script = folder.getChildFile (name);
        script.replaceWithText ("#!/bin/sh\n"
                                "out=\"" + folder.getFullPathName() + "/run-$$\"\n"
                                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.tmp\"\n"
                                "mv \"$out.tmp\" \"$out.args\"\n"
                                + after,
                                false, false, "\n");
        script.setExecutePermission (true);
        return { script.getFullPathName(), { "-v", "Samantha" }, waitLimitMs };
    }

    static int pidOf (const juce::File& run)
    {
        return run.getFileNameWithoutExtension().fromFirstOccurrenceOf ("run-", false, false).getIntValue();
    }

    // Neither running nor left as a zombie waiting to be collected.
    static bool processGone (int pid)
    {
        errno = 0;
        return ::kill (static_cast<pid_t> (pid), 0) == -1 && errno == ESRCH;
    }

    juce::Array<juce::File> runs() const
    {
        return folder.findChildFiles (juce::File::findFiles, false, "run-*.args");
    }

    ::testing::AssertionResult waitForRuns (int count)
    {
        return waitUntil ([&] { return runs().size() >= count; },
                          [&] { return juce::String (runs().size()) + " of " + juce::String (count) + " runs started"; });
    }

    static ::testing::AssertionResult waitUntilGone (int pid)
    {
        return waitUntil ([pid] { return processGone (pid); }, [pid] { return "process " + juce::String (pid) + " still there"; });
    }

    juce::File folder;
    bool previousSwitch = true;
};

TEST_F (FakeSpeech, SpeaksTheCleanedReplyAfterTheOptions)
{
    ASSERT_TRUE (quenta::speakReply ("-*Brighter*, \"Depth\" down", makeCommand()).started());
    ASSERT_TRUE (waitForRuns (1));

    const auto arguments = juce::StringArray::fromLines (runs()[0].loadFileAsString().trimEnd());
    EXPECT_EQ (arguments, (juce::StringArray { "-v", "Samantha", "--", "-Brighter, 'Depth' down" }));
}

#if JUCE_LINUX
TEST_F (FakeSpeech, EspeakNgIsToldWhichVoiceToSpeakIn)
{
    // A stand-in under espeak-ng's name, first on the search path.
    ASSERT_TRUE (juce::File (makeCommand().program).copyFileTo (folder.getChildFile ("espeak-ng")));
    ASSERT_TRUE (folder.getChildFile ("espeak-ng").setExecutePermission (true));
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    ::setenv ("PATH", (folder.getFullPathName() + ":" + path).toRawUTF8(), 1);
    const bool started = quenta::speakReply ("*more* warmth").started();
    ::setenv ("PATH", path.toRawUTF8(), 1);
    ASSERT_TRUE (started);
    ASSERT_TRUE (waitForRuns (1));

    const auto arguments = juce::StringArray::fromLines (runs()[0].loadFileAsString().trimEnd());
    EXPECT_EQ (arguments.joinIntoString ("|"), juce::String ("-v|en-us|--|more warmth"));
}
#endif

TEST_F (FakeSpeech, NothingStartsWhenSwitchedOffOrEmpty)
{
    EXPECT_FALSE (quenta::speakReply ("** **", makeCommand()).started());
    quenta::speechEnabled() = false;
    EXPECT_FALSE (quenta::speakReply ("more warmth", makeCommand()).started());
    EXPECT_TRUE (waitUntil ([] { return quenta::BackgroundWork::getInstance()->runningCount() == 0; }));
    EXPECT_TRUE (runs().isEmpty());
}

TEST_F (FakeSpeech, RepliesDoNotWaitForEachOther)
{
    // Each stand-in speaks until it is released, which happens only once
    // both have started: a second reply that waited for the first would
    // never start.
    const auto command = makeHeldCommand();
    ASSERT_TRUE (quenta::speakReply ("first", command).started());
    ASSERT_TRUE (quenta::speakReply ("second", command).started());
    EXPECT_TRUE (waitForRuns (2)) << "a reply waited for the one before it";
    for (const auto& run : runs())
        EXPECT_FALSE (processGone (pidOf (run)));

    // Both end on their own and are collected by their threads.
    release();
    for (const auto& run : runs())
        EXPECT_TRUE (waitUntilGone (pidOf (run)));
}

TEST_F (FakeSpeech, ProcessOutlivingItsWaitIsKilledAndReaped)
{
    const auto started = juce::Time::getMillisecondCounter();
    StopToken stop;
    quenta::runSpeech ("a very long reply", makeCommand (longHoldSeconds, 300), stop);
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, (juce::uint32) loadedMachineMs) << "it waited for the reply to end";

    ASSERT_EQ (runs().size(), 1);
    const auto pid = pidOf (runs()[0]);
    ASSERT_GT (pid, 0);
    EXPECT_TRUE (processGone (pid));
}

// Whoever silences a reply (its dispatcher going with the window, the plug-in
// shutting down) gets its process killed and reaped and its thread joined at
// once, long before the reply's own wait would end.
TEST_F (FakeSpeech, ASilencedReplyEndsAtOnce)
{
    const auto job = quenta::speakReply ("a very long reply", makeCommand (longHoldSeconds, longWaitLimitMs));
    ASSERT_TRUE (job.started());
    ASSERT_TRUE (waitForRuns (1));
    const auto pid = pidOf (runs()[0]);
    EXPECT_FALSE (processGone (pid));

    job.cancel();
    EXPECT_TRUE (job.waitUntilFinished (loadedMachineMs));
    EXPECT_TRUE (processGone (pid));
}

// A reply nobody kept a handle of is still the background-work owner's: the
// plug-in's shut-down ends it like every other job, its process killed and
// reaped and its thread joined, long before its own wait would end.
TEST_F (FakeSpeech, ShutDownEndsAReplyStillSpeaking)
{
    ASSERT_TRUE (quenta::speakReply ("a very long reply", makeCommand (longHoldSeconds, longWaitLimitMs)).started());
    ASSERT_TRUE (waitForRuns (1));
    const auto pid = pidOf (runs()[0]);
    EXPECT_FALSE (processGone (pid));

    const auto started = juce::Time::getMillisecondCounter();
    quenta::BackgroundWork::deleteInstance();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, (juce::uint32) loadedMachineMs) << "shut-down waited for the speech";
    EXPECT_TRUE (processGone (pid));
    EXPECT_FALSE (quenta::test::threadsStillRunning (0).contains ("quenta-speech"));
}

TEST_F (FakeSpeech, DestroyingTheDispatcherSilencesItsReplies)
{
    quenta::test::ParameterHost host;
    quenta::SpokenTweakDispatcher::Options options;
    options.serviceAddress = "http://127.0.0.1:9";
    options.speechCommand = makeCommand (longHoldSeconds, longWaitLimitMs);
    auto dispatcher = std::make_unique<quenta::SpokenTweakDispatcher> (host.parameters, [] (const juce::String&) {},
                                                                       options);

    // Two replies, both still speaking when the window closes.
    dispatcher->applyLocalTweak ("warmer please");
    dispatcher->applyLocalTweak ("brighter please");
    ASSERT_TRUE (waitForRuns (2));

    const auto started = juce::Time::getMillisecondCounter();
    dispatcher.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, (juce::uint32) loadedMachineMs) << "the window waited for the speech";

    auto* owner = quenta::BackgroundWork::getInstance();
    EXPECT_TRUE (waitUntil ([owner] { return owner->runningCount() == 0; })) << "a speech thread outlived its dispatcher";
    for (const auto& run : runs())
        EXPECT_TRUE (processGone (pidOf (run)));
}

TEST_F (FakeSpeech, MissingProgramIsIgnored)
{
    // Nothing to wait for: the reply is dropped at once rather than after its
    // limit, and nothing is thrown.
    const auto started = juce::Time::getMillisecondCounter();
    StopToken stop;
    quenta::runSpeech ("hello", { folder.getChildFile ("no-such-say").getFullPathName(), {}, longWaitLimitMs }, stop);
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, (juce::uint32) loadedMachineMs) << "it waited out the limit";
    EXPECT_TRUE (runs().isEmpty());
}
} // namespace
