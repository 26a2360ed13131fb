// A host prepares and plays on its audio thread while the message thread
// runs the rule engine's tick. Under ThreadSanitizer these show any value the
// two threads share without an atomic or a hand-over.
#include "chain/ParameterIds.h"
#include "support/EditorHarness.h"
#include "support/ProcessorHarness.h"
#include "support/TestEnvironment.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using quenta::test::AsLv2Client;
using quenta::test::HostNotifications;
using quenta::test::ProcessorHarness;
using quenta::test::waitUntil;

namespace
{
// Readies an instance's next tick to move a knob: its mix is locked, and the
// rulebook it uses, saved again since, asks for a reset, which takes the lock
// off.
struct TickThatUnlocks
{
    TickThatUnlocks()
    {
        quenta::test::clearDataFolder();
        folder = rulebook.getParentDirectory().createDirectory();
    }

    ::testing::AssertionResult ready (QuentaAudioProcessor& processor) const
    {
        if (! folder || ! rulebook.replaceWithText (R"({ "name": "Alpha" })"))
            return ::testing::AssertionFailure() << "the rulebook was not written";
        processor.stopTimer();
        processor.loadRulebook ("alpha");
        processor.parameters.getParameter (ParamId::mixLock)->setValueNotifyingHost (1.0f);
        if (! rulebook.replaceWithText (R"({ "name": "Alpha", "style_name": "Alpha Two" })")
            || ! rulebook.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5)))
            return ::testing::AssertionFailure() << "the rulebook was not saved again";
        return ::testing::AssertionSuccess();
    }

    const juce::File rulebook = quenta::test::sandboxDataFolder().getChildFile ("rulebooks").getChildFile ("alpha.json");
    bool folder = false;
};
} // namespace

TEST (ProcessorThreads, TheEngineTicksWhileTheAudioThreadPreparesAndPlays)
{
    ProcessorHarness h (48000.0, 256);
    juce::AudioProcessor::TrackProperties properties;
    properties.name = "Bass DI";
    h.processor.updateTrackProperties (properties);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int round = 0; ! stop.load(); ++round)
        {
            // Every so often the host prepares again, as on a rate change.
            if (round % 64 == 63)
                h.processor.prepareToPlay (round % 128 == 127 ? 44100.0 : 48000.0, 256);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, 0.9f * std::sin (0.01f * (float) (round * 256 + i)));
            h.processor.processBlock (buffer, midi);
            blocks.fetch_add (1);
        }
    });

    // Forty ticks at least, and more while the trim has not come down yet: a
    // preparation (which builds the pitch shifter) takes a good part of the
    // audio thread's time, and each one starts the input statistics again.
    for (int tick = 0; tick < 40; ++tick)
    {
        h.processor.timerCallback();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    auto& trim = h.processor.render().channelStrip.fileGainDb;
    EXPECT_TRUE (waitUntil (
        [&] {
            h.processor.timerCallback();
            return trim.load() < 0.0f;
        },
        [&] { return "the trim at " + juce::String (trim.load()) + " dB after " + juce::String (blocks.load()) + " blocks"; }));
    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (h.processor.engine().ruleEngine.state.lastInstrumentKey, "bass");
    EXPECT_TRUE (h.processor.render().channelStrip.duckUnderKick.load());
    // A peak held near full scale takes half its excess over -3 dBFS from the trim.
    EXPECT_LT (h.processor.render().channelStrip.fileGainDb.load(), 0.0f);
    EXPECT_TRUE (std::isfinite (h.processor.render().channelStrip.fileGainDb.load()));
}

// An LV2 host restores a session on a thread of its own while the plug-in's
// message thread ticks (the framework's LV2 side runs a message thread of its
// own, so every host call comes from elsewhere). The restore and the tick
// must not meet half way.
TEST (ProcessorThreads, TheEngineTicksWhileAHostThreadRestoresState)
{
    ProcessorHarness h (48000.0, 256);
    h.setParameter (ParamId::instrument, 13.0f);
    for (int tick = 0; tick < 4; ++tick)
        h.processor.timerCallback();
    juce::MemoryBlock saved;
    h.processor.getStateInformation (saved);
    const auto style = h.processor.engine().currentStyle.get();

    std::atomic<bool> stop { false };
    std::atomic<int> restores { 0 };
    std::thread host ([&] {
        while (! stop.load())
        {
            h.processor.setStateInformation (saved.getData(), (int) saved.getSize());
            restores.fetch_add (1);
        }
    });

    for (int tick = 0; tick < 200; ++tick)
        h.processor.timerCallback();
    EXPECT_TRUE (waitUntil (
        [&] {
            h.processor.timerCallback();
            return restores.load() >= 20;
        },
        [&] { return juce::String (restores.load()) + " restores"; }));
    stop = true;
    host.join();

    EXPECT_GE (restores.load(), 20);
    EXPECT_EQ (h.processor.engine().currentStyle.get(), style);
    EXPECT_EQ (h.processor.parameters.getParameter (ParamId::instrument)->getValue(), 13.0f / 33.0f);
}

// An LV2 host destroys an instance on a thread of its own, while the
// framework's message thread may be inside the instance's tick. The tick here
// is held where it moves a knob (the reset a rulebook saved again asks for
// takes the lock off), and the instance is destroyed meanwhile: it waits
// until the tick has ended, instead of freeing what the tick still uses.
TEST (ProcessorThreads, AnInstanceDestroyedDuringATickWaitsForIt)
{
    const TickThatUnlocks unlocking;
    auto processor = std::make_unique<QuentaAudioProcessor>();
    ASSERT_TRUE (unlocking.ready (*processor));
    auto* lock = processor->parameters.getParameter (ParamId::mixLock);

    // Holds the tick's thread inside the move until released.
    struct HeldMove : juce::AudioProcessorParameter::Listener
    {
        std::atomic<std::thread::id> tickThread {};
        std::atomic<bool> inside { false }, released { false };

        void parameterValueChanged (int, float) override
        {
            if (std::this_thread::get_id() != tickThread.load())
                return;
            inside = true;
            while (! released)
                std::this_thread::yield();
        }
        void parameterGestureChanged (int, bool) override {}
    } held;
    lock->addListener (&held);

    std::thread tick ([&] {
        held.tickThread = std::this_thread::get_id();
        processor->timerCallback();
    });
    ASSERT_TRUE (waitUntil ([&] { return held.inside.load(); }, [] { return juce::String ("the tick never moved the lock"); }));

    std::atomic<bool> destroyed { false };
    std::thread host ([&] {
        processor.reset();
        destroyed = true;
    });

    // It may not end while the tick is held; a while is all that can be
    // given it to (wrongly) do so.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    EXPECT_FALSE (destroyed.load()) << "the instance went while its tick was under way";

    held.released = true;
    tick.join();
    host.join();
    EXPECT_TRUE (destroyed.load());
}

// The framework's timer lets go of its lock before it calls the tick, and a
// posted report is on its way once dispatched: stopping either does not wait
// for it. A tick, a restore or a mode's latency report that was on its way
// but held before it took the restore lock gets the lock only after the
// destructor has let it go, while the instance is being torn down: it must
// find the instance going and leave everything as it is. Each is run on the
// message thread and held before the lock until the destructor, on a host's
// thread, has let the lock go; what it would have changed is read before
// the destructor goes on.
TEST (ProcessorThreads, ATickRestoreOrReportThatReachesTheLockAfterTheInstanceWentDoesNothing)
{
    using LockPoint = QuentaAudioProcessor::LockPoint;
    struct Call
    {
        std::function<void()> run;
        std::function<bool()> didItsWork;
    };
    struct Row
    {
        const char* name;
        LockPoint point;
        std::function<Call (QuentaAudioProcessor&)> setUp;
    };
    const Row rows[] {
        { "a tick", LockPoint::tick,
          [] (QuentaAudioProcessor& p) {
              // Only a tick takes this note off the render side.
              p.render().analysisResetTaken = true;
              return Call { [&p] { p.timerCallback(); }, [&p] { return ! p.render().analysisResetTaken.load(); } };
          } },
        { "a restore", LockPoint::restore,
          [] (QuentaAudioProcessor& p) {
              auto* trim = p.parameters.getParameter (ParamId::outTrim);
              trim->setValueNotifyingHost (0.25f);
              auto blob = std::make_shared<juce::MemoryBlock>();
              p.getStateInformation (*blob);
              trim->setValueNotifyingHost (0.75f);
              return Call { [&p, blob] { p.setStateInformation (blob->getData(), (int) blob->getSize()); },
                            [trim] { return std::abs (trim->getValue() - 0.25f) < 0.01f; } };
          } },
        { "a posted report of the mode", LockPoint::report,
          [] (QuentaAudioProcessor& p) {
              // Moved on a host's audio thread, so the report is posted.
              std::thread ([&p] { p.parameters.getParameter (ParamId::mode)->setValueNotifyingHost (1.0f); }).join();
              return Call { [] { EXPECT_TRUE (quenta::test::runPostedMessages()); },
                            [&p] { return p.render().latencyReportedForMasterBus.load(); } };
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto* processor = new QuentaAudioProcessor();
        processor->stopTimer();
        const auto call = row.setUp (*processor);

        std::atomic<bool> held { false }, released { false }, returned { false };
        std::optional<bool> didItsWork;
        processor->restoreLockSeam = [&] (LockPoint point) {
            if (point == row.point && ! held.exchange (true))
                while (! released)
                    std::this_thread::yield();

            if (point == LockPoint::teardownReleased)
            {
                released = true;
                EXPECT_TRUE (waitUntil ([&] { return returned.load(); }, [] { return juce::String ("the held call never returned"); }));
                didItsWork = call.didItsWork();
            }
        };

        std::thread host ([&] {
            if (waitUntil ([&] { return held.load(); }, [] { return juce::String ("the call never reached the lock"); }))
                delete processor;
        });
        call.run();
        returned = true;
        host.join();

        ASSERT_TRUE (didItsWork.has_value());
        EXPECT_FALSE (*didItsWork) << "it ran while the instance was going";
    }
}

// The destructor stops what dispatches ticks and reports before it takes the
// restore lock: one stopped after it could start a tick that finds the
// instance half gone, and a destructor that took the lock first could wait
// out one tick only to meet the next.
TEST (ProcessorThreads, AnInstanceStopsItsTimerAndItsModeWatchBeforeItWaitsOutATick)
{
    using LockPoint = QuentaAudioProcessor::LockPoint;
    auto processor = std::make_unique<QuentaAudioProcessor>();
    ASSERT_TRUE (processor->isTimerRunning());
    ASSERT_TRUE (processor->hearsModeChanges());

    auto* going = processor.get();
    std::optional<bool> timerRunning, modeHeard;
    going->restoreLockSeam = [&] (LockPoint point) {
        if (point != LockPoint::teardownLocking)
            return;
        timerRunning = going->isTimerRunning();
        modeHeard = going->hearsModeChanges();
    };
    processor.reset();

    ASSERT_TRUE (timerRunning.has_value()) << "the destructor never took the lock";
    EXPECT_FALSE (*timerRunning);
    EXPECT_FALSE (*modeHeard);
}

// The framework's LV2 client listens to the processor for what it tells its
// host, and frees that listener on the host's thread as the instance goes,
// before the processor, while the framework's message thread may be telling
// the processor's listeners of a tick's move without holding the lock that
// guards them. On LV2 a tick's move reaches none of them from the tick: a
// listener freed right after it is never called. The next block tells the
// move, on the audio thread (never run beside the teardown), once and as the
// engine's own; meanwhile the next tick reads it, and a save keeps it.
TEST (ProcessorThreads, OnLv2ATicksMoveReachesTheHostsListenersFromTheNextBlockOrSave)
{
    const TickThatUnlocks unlocking;
    const auto lv2Instance = [] {
        const AsLv2Client lv2;
        return std::make_unique<ProcessorHarness>();
    };

    {
        SCOPED_TRACE ("a block");
        auto h = lv2Instance();
        auto& p = h->processor;
        ASSERT_TRUE (unlocking.ready (p));
        ASSERT_LE (p.getParameters().size(), HostNoticesAfterBlock::capacity) << "a parameter that cannot wait for the block";
        auto* lock = p.parameters.getParameter (ParamId::mixLock);
        ASSERT_TRUE (p.parameterSnapshot().on (ParamId::mixLock));

        // Registered as the client's is, and removed and freed as the host
        // frees the instance just after the tick.
        auto freedWithTheInstance = std::make_unique<HostNotifications> (p);
        p.timerCallback();
        ASSERT_EQ (lock->getValue(), 0.0f) << "the tick took the lock off";
        EXPECT_EQ (freedWithTheInstance->valueChanges, 0) << "a listener the host frees now was told from the tick";
        freedWithTheInstance.reset();
        EXPECT_FALSE (p.parameterSnapshot().on (ParamId::mixLock)) << "the next tick reads the move before any block";

        HostNotifications host (p);
        std::thread::id audioThread;
        std::thread audio ([&] {
            audioThread = std::this_thread::get_id();
            h->run (juce::AudioBuffer<float> (2, 512));
        });
        audio.join();

        int toldLock = 0;
        for (const auto& telling : host.tellings)
        {
            EXPECT_EQ (telling.thread, audioThread) << "parameter " << telling.index;
            EXPECT_TRUE (telling.engineMove) << "parameter " << telling.index;
            if (telling.index == lock->getParameterIndex())
            {
                ++toldLock;
                EXPECT_EQ (telling.value, 0.0f);
            }
        }
        EXPECT_EQ (toldLock, 1);
        EXPECT_NEAR (p.rawParameter (ParamId::mixLock), 0.0f, 1.0e-6f);
        EXPECT_EQ (p.getLatencySamples(), p.render().reportedLatency.load()) << "the block reports the latency";

        host.tellings.clear();
        h->run (juce::AudioBuffer<float> (2, 512));
        EXPECT_TRUE (host.tellings.empty()) << "a move is told once";
    }
    {
        SCOPED_TRACE ("a save before any block");
        auto h = lv2Instance();
        ASSERT_TRUE (unlocking.ready (h->processor));
        h->processor.timerCallback();
        ASSERT_EQ (h->processor.parameters.getParameter (ParamId::mixLock)->getValue(), 0.0f) << "the tick took the lock off";
        juce::MemoryBlock saved;
        h->processor.getStateInformation (saved);

        QuentaAudioProcessor reopened;
        reopened.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (reopened.parameters.getParameter (ParamId::mixLock)->getValue(), 0.0f);
    }
}
