// A host prepares and plays on its audio thread while the message thread
// runs the rule engine's tick. Under ThreadSanitizer these show any value the
// two threads share without an atomic or a hand-over.
#include "chain/ParameterIds.h"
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

using quenta::test::ProcessorHarness;
using quenta::test::waitUntil;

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
    quenta::test::clearDataFolder();
    const auto rulebooks = quenta::test::sandboxDataFolder().getChildFile ("rulebooks");
    ASSERT_TRUE (rulebooks.createDirectory());
    const auto rulebook = rulebooks.getChildFile ("alpha.json");
    ASSERT_TRUE (rulebook.replaceWithText (R"({ "name": "Alpha" })"));

    auto processor = std::make_unique<QuentaAudioProcessor>();
    processor->stopTimer();
    processor->loadRulebook ("alpha");
    auto* lock = processor->parameters.getParameter (ParamId::mixLock);
    lock->setValueNotifyingHost (1.0f);
    ASSERT_TRUE (rulebook.replaceWithText (R"({ "name": "Alpha", "style_name": "Alpha Two" })"));
    ASSERT_TRUE (rulebook.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5)));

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
