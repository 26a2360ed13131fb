/*
 * Tests the classifier engine, which listens through a ring buffer, picks the loudest stretch,
 * runs a fake audio encoder and matches the encoder's embedding against per-label and per-genre
 * text embeddings. makeModel builds a three-dimensional model whose rows are unit axes, so each
 * expected score follows from a cosine against a known axis. feed pushes samples into the engine's
 * ring in 512-sample blocks. Tests call prepare and loadModel before feeding and runRound, then
 * read the fake's call count and recorded input through the shared ModelCallControl and encoder
 * pointer. The last tests drive the engine's own thread and a whole processor session.
 */
#include "rules/listening/ClapEngine.h"

#include "support/FakeListeningModels.h"
#include "support/ProcessorHarness.h"
#include "support/TestEnvironment.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

using namespace quenta::test;

namespace
{
// Two instruments and two genres in three dimensions, one axis each.
std::shared_ptr<ClapModel> makeModel (std::vector<juce::String> labels, std::shared_ptr<ModelCallControl> control,
                                      FakeAudioEncoder*& encoder)
{
    auto model = std::make_shared<ClapModel>();
    model->labels = std::move (labels);
    model->genres = { "jazz", "rock" };
    model->dim = 3;
    // Label rows come first and genre rows after them, three floats each. With labels piano and
    // organ the table is piano (1,0,0), organ (0,1,0), jazz (1,0,0), rock (0,1,0).
    const float axes[3][3] { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } };
    for (size_t i = 0; i < model->labels.size(); ++i)
        model->textEmbeds.insert (model->textEmbeds.end(), axes[i % 3], axes[i % 3] + 3);
    for (size_t i = 0; i < model->genres.size(); ++i)
        model->textEmbeds.insert (model->textEmbeds.end(), axes[i], axes[i] + 3);
    auto fake = std::make_unique<FakeAudioEncoder> (control);
    // The raw pointer is taken before the model takes ownership of the fake. Tests use it to set
    // the fake's output and read its input.
    encoder = fake.get();
    model->encoder = std::move (fake);
    model->loaded = true;
    return model;
}

void feed (ListeningRing& ring, int samples, const std::function<float (int)>& value)
{
    std::vector<float> block (512);
    for (int start = 0; start < samples; start += 512)
    {
        // The final block may be short: for 264599 samples the last call writes 264599 - 516 * 512
        // = 407 samples.
        const int n = std::min (512, samples - start);
        for (int i = 0; i < n; ++i)
            block[(size_t) i] = value (start + i);
        ring.write (block.data(), n);
    }
}

// A deterministic, non-silent test signal: a 0.37 rad/sample sine shaped by a slow cosine, peaking
// at 0.3.
float noise (int i) { return 0.3f * std::sin (0.37f * (float) i) * std::cos (0.011f * (float) i); }

struct ClapRounds : ::testing::Test
{
    // Shared with every fake encoder made here; it counts their runs and chooses whether they fail
    // or hold.
    std::shared_ptr<ModelCallControl> control = std::make_shared<ModelCallControl>();
    FakeAudioEncoder* encoder = nullptr;
    std::shared_ptr<ClapModel> model = makeModel ({ "piano", "organ" }, control, encoder);
    // The loader returns whatever model holds at load time, so a test may swap model before
    // calling prepare.
    ClapEngine engine { [this] (const juce::File&) { return model; } };

    // Each test calls this before feeding. ASSERT_TRUE inside a void helper returns only from the
    // helper, not from the test.
    void prepare (double rate)
    {
        engine.prepare (juce::File(), rate);
        ASSERT_TRUE (engine.loadModel());
    }
};
} // namespace

TEST_F (ClapRounds, NothingIsJudgedBeforeSixSecondsWereHeardSinceTheStart)
{
    prepare (44100.0);
    encoder->setOutput ({ 1, 0, 0 });
    EXPECT_TRUE (engine.result().modelReady);

    feed (engine.ring(), 264599, noise); // one sample short of six seconds
    engine.runRound();
    EXPECT_EQ (control->calls, 0);
    EXPECT_FALSE (engine.result().hasResult);

    // The one extra sample reaches exactly 6 × 44100 = 264600, so the round runs the model once.
    // The output (1,0,0) lies on piano's axis.
    feed (engine.ring(), 1, noise);
    engine.runRound();
    EXPECT_EQ (control->calls, 1);
    EXPECT_EQ (engine.currentLabel(), "piano");

    // A restart hears afresh, and keeps what was published.
    prepare (44100.0);
    // After the second prepare only one second has been heard, below the six-second floor. The
    // call count therefore stays at 1, while result() still reports the earlier label.
    feed (engine.ring(), 44100, noise);
    engine.runRound();
    EXPECT_EQ (control->calls, 1);
    EXPECT_EQ (engine.result().label, "piano");
}

TEST_F (ClapRounds, TheModelHearsTheLoudestTenSecondsOfTheRingInTimeOrder)
{
    prepare (48000.0);
    encoder->setOutput ({ 1, 0, 0 });

    // Twenty seconds through a sixteen-second ring: four of filler that wrap
    // out, six quiet, then ten loud ones whose values count up.
    feed (engine.ring(), 4 * 48000, [] (int) { return 0.9f; });
    feed (engine.ring(), 6 * 48000, [] (int) { return 0.01f; });
    feed (engine.ring(), 480000, [] (int i) { return 0.5f + (float) i * 1e-7f; });
    engine.runRound();

    const auto input = encoder->input();
    // 480000 samples is exactly ten seconds at 48 kHz; the quiet six seconds are left out.
    ASSERT_EQ (input.size(), 480000u);
    // The loud section occupies ring positions 480000 to 767999 and then 0 to 191999. Checking its
    // front, middle and back shows the window starts at the first loud sample and keeps time order
    // across the wrap.
    EXPECT_FLOAT_EQ (input.front(), 0.5f);
    EXPECT_FLOAT_EQ (input[240000], 0.5f + 240000 * 1e-7f);
    EXPECT_FLOAT_EQ (input.back(), 0.5f + 479999 * 1e-7f);
}

TEST_F (ClapRounds, ASingleLabelLeadsByItsScorePlusTwo)
{
    // Swapping model before prepare makes the loader hand over a one-label table: piano (1,0,0),
    // then jazz and rock.
    model = makeModel ({ "piano" }, control, encoder);
    prepare (48000.0);
    encoder->setOutput ({ 2, 2, 0 }); // 45 degrees off the label's axis
    feed (engine.ring(), 7 * 48000, noise);
    engine.runRound();

    const auto result = engine.result();
    // (2,2,0) normalises to (0.707,0.707,0), whose cosine with piano's axis is sqrt(0.5). With no
    // second label, the expected margin is that score plus 2.
    EXPECT_NEAR (result.score, std::sqrt (0.5f), 1e-5f);
    EXPECT_NEAR (result.margin, std::sqrt (0.5f) + 2.0f, 1e-5f);
    // The output is equally close to jazz (1,0,0) and rock (0,1,0); the test expects the
    // first-listed genre.
    EXPECT_EQ (result.genre, "jazz");
}

TEST_F (ClapRounds, OnlyAnAtLeastAsDecisiveResultReplacesThePublishedOne)
{
    prepare (48000.0);
    feed (engine.ring(), 7 * 48000, noise);

    encoder->setOutput ({ 1, 0, 0 });
    engine.runRound();
    auto result = engine.result();
    EXPECT_EQ (result.label, "piano");
    EXPECT_EQ (result.genre, "jazz");
    // Piano scores 1 and organ 0, so the margin is 1.
    EXPECT_NEAR (result.margin, 1.0f, 1e-6f);
    EXPECT_TRUE (result.usable());

    // Leaning to the organ, but barely: heard, not published.
    encoder->setOutput ({ 0.45f, 0.55f, 0 });
    // (0.45,0.55,0) gives cosines of about 0.633 for piano and 0.774 for organ. That margin of
    // about 0.14 is below the published 1, so the earlier result stands.
    engine.runRound();
    result = engine.result();
    EXPECT_TRUE (result.hasResult);
    EXPECT_EQ (result.label, "piano");
    EXPECT_NEAR (result.score, 1.0f, 1e-6f);
    EXPECT_NEAR (result.margin, 1.0f, 1e-6f);

    // As decisive as the first: it replaces label, genre, score and margin together.
    encoder->setOutput ({ 0, 3, 0 });
    // (0,3,0) gives organ 1 and piano 0, a margin of 1. That equals the published margin, which is
    // enough to replace it.
    engine.runRound();
    result = engine.result();
    EXPECT_EQ (result.label, "organ");
    EXPECT_EQ (result.genre, "rock");
    EXPECT_NEAR (result.score, 1.0f, 1e-6f);
    // Three rounds make three model runs; the unpublished round still ran the encoder.
    EXPECT_EQ (control->calls, 3);
}

TEST_F (ClapRounds, AFailedRunOrAWrongSizedEmbeddingSkipsTheRound)
{
    struct Case
    {
        const char* what;
        bool fail;
        std::vector<float> output;
    };
    // Each case gets a fresh engine, so no earlier result can mask hasResult. All cases share the
    // fixture's model and its encoder.
    const Case cases[] {
        { "failed run", true, { 1, 0, 0 } },
        { "too short", false, { 1, 0 } },
        { "too long", false, { 1, 0, 0, 0 } },
        { "nothing", false, {} },
    };
    for (const auto& c : cases)
    {
        // The count is reset per case, so the expected single call counts only this engine's
        // round.
        control->calls = 0;
        control->fail = c.fail;
        ClapEngine fresh { [this] (const juce::File&) { return model; } };
        fresh.prepare (juce::File(), 48000.0);
        ASSERT_TRUE (fresh.loadModel());
        encoder->setOutput (c.output);
        feed (fresh.ring(), 7 * 48000, noise);
        fresh.runRound();
        // The encoder was called, so these rounds are dropped after the run, not before it.
        EXPECT_EQ (control->calls, 1) << c.what;
        EXPECT_FALSE (fresh.result().hasResult) << c.what;
    }
}

TEST_F (ClapRounds, SilenceIsNotClassified)
{
    prepare (48000.0);
    encoder->setOutput ({ 1, 0, 0 });
    feed (engine.ring(), 16 * 48000, [] (int) { return 0.0009f; }); // mean square 8.1e-7
    engine.runRound();
    // Sixteen seconds at this level fill the whole ring, so no window is loud enough and the model
    // is never called.
    EXPECT_EQ (control->calls, 0);
    EXPECT_FALSE (engine.result().hasResult);
}

TEST (ClapEngine, WithoutACompleteModelItNeitherListensNorNamesAnything)
{
    auto control = std::make_shared<ModelCallControl>();
    FakeAudioEncoder* encoder = nullptr;
    // Each broken model shares control, so the final count checks that none of them reached an
    // encoder.
    auto noEncoder = makeModel ({ "piano" }, control, encoder);
    noEncoder->encoder.reset();
    auto shortTable = makeModel ({ "piano" }, control, encoder);
    // Four floats cannot hold the nine that a one-label, two-genre table needs at dim 3.
    shortTable->textEmbeds.resize (4);
    // encoder now points at shortTable's fake, the only one still owned by a model.
    encoder->setOutput ({ 1, 0, 0 });

    const std::pair<const char*, std::shared_ptr<ClapModel>> cases[] {
        { "nothing loaded", std::make_shared<ClapModel>() },
        { "no encoder", noEncoder },
        { "rows missing", shortTable },
    };
    for (const auto& [what, model] : cases)
    {
        ClapEngine engine { [model = model] (const juce::File&) { return model; } };
        engine.prepare (juce::File(), 48000.0);
        EXPECT_FALSE (engine.loadModel()) << what;
        feed (engine.ring(), 7 * 48000, noise);
        engine.runRound();
        const auto result = engine.result();
        EXPECT_FALSE (result.modelReady) << what;
        EXPECT_FALSE (result.hasResult) << what;
        EXPECT_FALSE (result.usable()) << what;
    }
    // Zero calls across all three cases: a failed loadModel keeps runRound from encoding.
    EXPECT_EQ (control->calls, 0);
}

// The thread, its stop and its destruction, with a model run in progress
// each time: the fake holds its call until the engine's stop reaches it.
TEST (ClapEngine, StopsAndIsDestroyedWithinItsLimitWhileTheModelRuns)
{
    using Clock = std::chrono::steady_clock;
    const auto millisecondsSince = [] (Clock::time_point t)
    { return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - t).count(); };

    auto control = std::make_shared<ModelCallControl>();
    // The fake blocks inside its call until the engine signals stop, so each stop below happens
    // mid-run.
    control->holdUntilStopped = true;
    FakeAudioEncoder* encoder = nullptr;
    const auto model = makeModel ({ "piano", "organ" }, control, encoder);
    auto engine = std::make_unique<ClapEngine> ([model] (const juce::File&) { return model; }, 5);

    for (int run = 0; run < 2; ++run)
    {
        // The second pass restarts the same engine after stop().
        engine->start (juce::File(), 48000.0);
        ASSERT_TRUE (engine->isRunning());
        feed (engine->ring(), 7 * 48000, noise);
        // Waits until the engine's thread is inside a model call.
        ASSERT_TRUE (control->entered.wait (loadedMachineMs)) << "the thread runs a round";
        // Cleared after entry, so the check below sees only the flag set by this stop.
        control->sawStop = false;

        const auto stopped = Clock::now();
        if (run == 0)
        {
            engine->stop();
            EXPECT_FALSE (engine->isRunning());
        }
        else
        {
            // Destruction must end the held call just as stop() does, within the same limit.
            engine.reset();
        }
        EXPECT_LT (millisecondsSince (stopped), ClapEngine::stopLimitMs);
        EXPECT_TRUE (control->sawStop.load()) << "the model run was told to stop, not killed";
    }
}

TEST (ClapEngineInSession, AFakeClassifierNamesAnUnnamedTracksInstrument)
{
    // Clears the sandbox data folder before and after, so the test starts from nothing on disk.
    clearDataFolder();
    auto control = std::make_shared<ModelCallControl>();
    FakeAudioEncoder* encoder = nullptr;
    const auto model = makeModel ({ "piano", "kick drum" }, control, encoder);
    // (1,0.2,0) normalised scores piano about 0.981 and kick drum about 0.196, a clear lead for
    // piano.
    encoder->setOutput ({ 1, 0.2f, 0 });

    juce::File askedFolder;
    ProcessorHarness h (48000.0, 512);
    auto& p = h.processor;
    // Rounds are run here, one after each stretch of audio; the thread only loads.
    p.engine().clapEngine = std::make_unique<ClapEngine> ([&askedFolder, model] (const juce::File& folder)
                                                 {
                                                     askedFolder = folder;
                                                     return model;
                                                 },
                                                 60000);

    // Half a second of a 1 kHz sine at 48 kHz on two channels, played once per tick.
    const auto tone = ProcessorHarness::signal (2, 24000, [] (int, int i)
                                                { return 0.3f * std::sin (2.0f * 3.14159265f * 1000.0f * (float) i / 48000.0f); });
    // The first timer tick starts the classifier and turns on feeding its ring.
    p.timerCallback();
    ASSERT_TRUE (p.engine().clapEngine->isRunning());
    ASSERT_TRUE (p.engine().feedClap.load());
    ASSERT_TRUE (waitUntil ([&p] { return p.engine().clapEngine->result().modelReady; },
                                          [] { return juce::String ("the classifier's thread has not loaded the model"); }));
    EXPECT_EQ (askedFolder, sandboxDataFolder().getChildFile ("models"));

    // Up to 80 half-second ticks, about forty seconds of audio. Each tick runs a round directly,
    // then the timer callback brings the result into the rule state.
    for (int tick = 0; tick < 80 && p.engine().ruleEngine.state.lastInstrumentKey != "piano"; ++tick)
    {
        h.run (tone);
        p.engine().clapEngine->runRound();
        p.timerCallback();
    }
    EXPECT_EQ (p.engine().ruleEngine.state.lastInstrumentKey, "piano");
    EXPECT_FALSE (p.readouts().instrumentUnknown.load());

    // Once the instrument holds, the classifier is retired.
    for (int tick = 0; tick < 40 && ! p.engine().ruleEngine.state.clapRetired; ++tick)
    {
        h.run (tone);
        p.timerCallback();
    }
    EXPECT_TRUE (p.engine().ruleEngine.state.clapRetired);
    // Retiring the classifier also leaves its thread stopped.
    EXPECT_FALSE (p.engine().clapEngine->isRunning());
    EXPECT_EQ (p.engine().ruleEngine.state.lastInstrumentKey, "piano");
    clearDataFolder();
}
