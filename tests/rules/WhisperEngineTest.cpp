/*
 * Tests an engine that buffers audio in a ring, transcribes it with a speech model once per round
 * and publishes word and sibilant rates with the transcript. The fixture builds the engine with a
 * factory that returns a fake model sharing a call-control object, so tests can script the words,
 * force a failure and count model calls. Each test fills the ring through feed, calls runRound,
 * then reads result(). prepare must come before loadModel.
 */
#include "rules/listening/WhisperEngine.h"

#include "support/FakeListeningModels.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using namespace quenta::test;

namespace
{
// Writes in blocks of at most 480 samples, continuing the sine phase across blocks through written
// + i. For example, 239999 samples make 499 full blocks and one of 479.
void feed (ListeningRing& ring, int samples, float amplitude)
{
    std::vector<float> block (480);
    int written = 0;
    while (written < samples)
    {
        const int n = std::min (480, samples - written);
        for (int i = 0; i < n; ++i)
            block[(size_t) i] = amplitude * std::sin (0.05f * (float) (written + i));
        ring.write (block.data(), n);
        written += n;
    }
}

struct WhisperRounds : ::testing::Test
{
    std::shared_ptr<ModelCallControl> control = std::make_shared<ModelCallControl>();
    FakeSpeechModel* speech = nullptr;
    juce::File askedFile;
    // Records the file the engine asked for and keeps a raw pointer to the fake, so tests can
    // script it after the engine owns it.
    WhisperEngine engine { [this] (const juce::File& file) -> std::unique_ptr<SpeechModel>
                           {
                               askedFile = file;
                               auto model = std::make_unique<FakeSpeechModel> (control);
                               speech = model.get();
                               return model;
                           } };

    void SetUp() override
    {
        engine.prepare (juce::File ("/models/ggml-tiny.en.bin"), 48000.0);
        ASSERT_TRUE (engine.loadModel());
        EXPECT_EQ (askedFile.getFileName(), "ggml-tiny.en.bin");
    }
};
} // namespace

// Five seconds at 48 kHz, 240000 samples, reduced to 80000 at 16 kHz. Two words over five seconds
// give 0.4 per second, and five sibilants give 1.0.
TEST_F (WhisperRounds, TwoWordsWithFiveSibilantsGiveRatesPerSecond)
{
    speech->say ({ " Sizzle", " seas " });
    feed (engine.ring(), 5 * 48000 - 1, 0.3f);
    engine.runRound();
    // One sample short of five seconds, so the model is not called.
    EXPECT_EQ (control->calls, 0) << "less than five seconds heard";

    // The last sample completes five seconds, so this round transcribes.
    feed (engine.ring(), 1, 0.3f);
    engine.runRound();
    const auto result = engine.result();
    EXPECT_TRUE (result.modelLoaded);
    EXPECT_FLOAT_EQ (result.wordsPerSecond, 0.4f);
    EXPECT_FLOAT_EQ (result.sibilantsPerSecond, 1.0f);
    EXPECT_EQ (result.transcript, "Sizzle seas");
    EXPECT_EQ (speech->input().size(), 80000u) << "five seconds at 16 kHz";
}

TEST_F (WhisperRounds, SilenceZeroesTheRatesAndKeepsTheTranscript)
{
    speech->say ({ " Sizzle", " seas" });
    feed (engine.ring(), 5 * 48000, 0.3f);
    engine.runRound();
    ASSERT_EQ (engine.transcript(), "Sizzle seas");

    // A silent round makes no model call and zeroes both rates, but the earlier transcript stays
    // published.
    feed (engine.ring(), 5 * 48000, 0.0f);
    engine.runRound();
    const auto result = engine.result();
    EXPECT_EQ (control->calls, 1) << "silence is not transcribed";
    EXPECT_EQ (result.wordsPerSecond, 0.0f);
    EXPECT_EQ (result.sibilantsPerSecond, 0.0f);
    EXPECT_EQ (result.transcript, "Sizzle seas");
}

TEST_F (WhisperRounds, AFailedTranscriptionPublishesNothing)
{
    speech->say ({ " Sizzle", " seas" });
    feed (engine.ring(), 5 * 48000, 0.3f);
    engine.runRound();

    // The model is called a second time, but the first round's transcript and rate are still what
    // is published.
    control->fail = true;
    speech->say ({ " quiet" });
    engine.runRound();
    const auto result = engine.result();
    EXPECT_EQ (control->calls, 2);
    EXPECT_EQ (result.transcript, "Sizzle seas");
    EXPECT_FLOAT_EQ (result.wordsPerSecond, 0.4f);
}

TEST (WhisperEngine, ModelThatFailsToLoadPublishesNothing)
{
    // The factory yields no model, so loading fails and later rounds report modelLoaded as false.
    WhisperEngine engine { [] (const juce::File&) { return std::unique_ptr<SpeechModel>(); } };
    engine.prepare (juce::File(), 48000.0);
    EXPECT_FALSE (engine.loadModel());
    feed (engine.ring(), 6 * 48000, 0.3f);
    engine.runRound();
    EXPECT_FALSE (engine.result().modelLoaded);

    // This build's own loader, with no model file: nothing loads.
    EXPECT_EQ (loadSpeechModel (juce::File ("/nonexistent/ggml-tiny.en.bin"), false), nullptr);
}

TEST (WhisperEngine, DecodingThreadsFollowTheCoreCount)
{
    // Pairs of cores and expected threads: at least 2, at most 8, and cores minus two between
    // those limits.
    const std::pair<int, int> cases[] { { 1, 2 }, { 3, 2 }, { 4, 2 }, { 6, 4 }, { 9, 7 }, { 10, 8 }, { 64, 8 } };
    for (const auto& [cores, threads] : cases)
        EXPECT_EQ (WhisperEngine::threadsForCores (cores), threads) << cores << " cores";
}

TEST (WhisperEngine, IsDestroyedWithinItsLimitWhileTheModelRuns)
{
    auto control = std::make_shared<ModelCallControl>();
    // With holdUntilStopped set, the fake's call waits until it is told to stop, so destruction
    // must end a running round within stopLimitMs.
    control->holdUntilStopped = true;
    auto engine = std::make_unique<WhisperEngine> (
        [control] (const juce::File&) { return std::make_unique<FakeSpeechModel> (control); }, 5);

    engine->start (juce::File(), 44100.0);
    ASSERT_TRUE (engine->isRunning());
    feed (engine->ring(), 6 * 44100, 0.3f);
    ASSERT_TRUE (control->entered.wait (loadedMachineMs)) << "the thread runs a round";

    const auto destroyed = std::chrono::steady_clock::now();
    engine.reset();
    const auto elapsed = std::chrono::steady_clock::now() - destroyed;
    EXPECT_LT (std::chrono::duration_cast<std::chrono::milliseconds> (elapsed).count(), WhisperEngine::stopLimitMs);
    EXPECT_TRUE (control->sawStop.load()) << "the transcription was told to stop, not killed";
}
