// What a track hears does not depend on how the host hands it the audio:
// the same song in blocks of any size, of sizes that change call by call, and
// at any sample rate gives the same level, loudest level, file gain, tempo
// and width decision.
#include "chain/ParameterIds.h"
#include "support/ProcessorHarness.h"
#include "support/TempoSignals.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace quenta::test;

namespace
{
// The block sizes a host hands over, call by call.
using Schedule = std::function<int()>;

Schedule fixedBlocks (int size)
{
    return [size] { return size; };
}

Schedule randomBlocks (int largest)
{
    return [random = juce::Random (48), largest]() mutable { return 1 + random.nextInt (largest); };
}

// A host that cuts blocks at automation points and loop ends.
Schedule mixedBlocks()
{
    static constexpr int sizes[] { 1, 3, 7, 127, 257, 509, 511, 2, 5, 1, 1, 13 };
    return [next = std::size_t { 0 }]() mutable { return sizes[next++ % std::size (sizes)]; };
}

struct Heard
{
    float rmsDb = 0.0f, loudDb = 0.0f, fileGainDb = 0.0f, tempoBpm = 0.0f;
    bool widened = false;
};

// 6.5 s of a drum kit at 100 BPM over held notes, its first three seconds
// 12 dB down (a rise in the song's energy, which widens a track under the
// rulebook's automation), made at `madeAt` and each sample held `rate` /
// `madeAt` times (the same level and peaks at every rate: the file gain
// keeps under a ceiling on the sample peak), played to a drum bus prepared
// for `prepared` samples, the rule engine ticking every half second of audio.
Heard hear (double rate, int prepared, Schedule nextBlock, double madeAt = 48000.0)
{
    const auto hold = juce::jmax (1, (int) std::lround (rate / madeAt));
    const int made = (int) (6.5 * madeAt), length = made * hold;
    const auto kit = drumKit (100.0, made, madeAt);
    juce::AudioBuffer<float> song (2, length);
    for (int i = 0; i < made; ++i)
    {
        const auto gain = i < 3 * (int) madeAt ? 0.25f : 1.0f;
        const auto x = gain * (0.7f * kit[(size_t) i] + 0.3f * heldNotes (i / madeAt));
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (song.getWritePointer (ch, i * hold), x, hold);
    }

    ProcessorHarness h (rate, prepared);
    auto& p = h.processor;
    juce::AudioProcessor::TrackProperties properties;
    properties.name = "Drum Bus";
    p.updateTrackProperties (properties);
    p.loadRulebook ("full_engineer");
    h.setParameter (ParamId::advAuto, 1.0f);
    h.playHead.hasPosition = true;

    Heard heard;
    const auto tickSamples = (int) (rate / 2);
    int nextTick = tickSamples;
    juce::AudioBuffer<float> block (2, 4096);
    juce::MidiBuffer midi;
    for (int start = 0; start < length;)
    {
        const int n = juce::jmin (nextBlock(), length - start);
        block.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, song, ch, start, n);
        p.processBlock (block, midi);
        h.playHead.samplePosition += n;
        start += n;

        if (start >= nextTick)
        {
            p.timerCallback();
            heard.widened = heard.widened || p.render().stages.stereo.published().widthEnabled;
            nextTick += tickSamples;
        }
    }

    const auto& render = p.render();
    heard.rmsDb = render.inputAnalysis.inputRmsDb.load();
    heard.loudDb = render.songMap.mapLoudDb.load();
    heard.fileGainDb = render.channelStrip.fileGainDb.load();
    heard.tempoBpm = p.engine().ruleEngine.state.detectedTempo;
    return heard;
}
} // namespace

TEST (HeardAlike, LevelsGainTempoAndWidthAreTheSameWhateverTheBlocksAndTheRate)
{
    const auto home = sandboxDataFolder();
    ASSERT_TRUE (home.getChildFile ("rulebooks").createDirectory());
    ASSERT_TRUE (juce::File (QUENTA_TEST_FIXTURES).getChildFile ("rulebooks/full_engineer.json")
                     .copyFileTo (home.getChildFile ("rulebooks/full_engineer.json")));

    const auto reference = hear (48000.0, 512, fixedBlocks (512));
    EXPECT_NEAR (reference.tempoBpm, 100.0f, 1.0f);
    EXPECT_GT (reference.loudDb, -60.0f);
    EXPECT_NE (reference.fileGainDb, 0.0f) << "the gain plan never ran";
    EXPECT_TRUE (reference.widened) << "the song's rise never widened the track";

    struct Case
    {
        std::string what;
        double rate;
        int prepared;
        Schedule blocks;
        double madeAt = 48000.0;
    };
    std::vector<Case> cases;
    for (const int size : { 32, 64, 128, 256, 1024, 4096 })
        cases.push_back ({ "blocks of " + std::to_string (size), 48000.0, size, fixedBlocks (size) });
    cases.push_back ({ "random blocks of 1 to 512", 48000.0, 512, randomBlocks (512) });
    cases.push_back ({ "random blocks of 1 to 4096", 48000.0, 4096, randomBlocks (4096) });
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        cases.push_back ({ "mixed blocks at " + std::to_string ((int) rate) + " Hz", rate, 512, mixedBlocks(),
                           rate == 44100.0 ? rate : 48000.0 });
    for (const double rate : { 44100.0, 96000.0, 192000.0 })
        cases.push_back ({ "blocks of 512 at " + std::to_string ((int) rate) + " Hz", rate, 512, fixedBlocks (512),
                           rate == 44100.0 ? rate : 48000.0 });

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto heard = hear (c.rate, c.prepared, c.blocks, c.madeAt);
        EXPECT_NEAR (heard.rmsDb, reference.rmsDb, 0.5f) << "smoothed level";
        EXPECT_NEAR (heard.loudDb, reference.loudDb, 0.5f) << "the song map's loudest level";
        EXPECT_NEAR (heard.fileGainDb, reference.fileGainDb, 0.5f) << "file gain";
        EXPECT_NEAR (heard.tempoBpm, reference.tempoBpm, 1.0f) << "tempo";
        EXPECT_EQ (heard.widened, reference.widened) << "width";
    }
}
