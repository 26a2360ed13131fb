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
#include <memory>
#include <cmath>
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
