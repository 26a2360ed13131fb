// The offline renderer plays its tracks side by side on several threads: the
// mix must not depend on how many, a track that ducks under the kick must
// hear the kick's level of the same block whatever its place in the session,
// and the mix leaves the renderer stretch by stretch rather than whole.
#include "RenderSummary.h"
#include "SessionRenderer.h"

#include "processor/QuentaAudioProcessor.h"
#include "rules/RulebookFile.h"
#include "support/TempoSignals.h"
#include "support/TestEnvironment.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{
// Every stem is written at this rate, so stem seconds convert to samples with it: 3.0 s is 144000
// samples.
constexpr double rate = 48000.0;

struct Stem
{
    const char* name;
    int channels;
    double seconds;
    // Called once for each channel and sample, in order, to build the stem's audio.
    std::function<float (int channel, int sample)> signal;
};

// A service that has hung: it takes every connection and never answers.
class SilentServer : private juce::Thread
{
public:
    SilentServer() : juce::Thread ("SilentServer")
    {
        // Port 0 lets the system pick a free port, which port() reads back. The server listens on
        // the loopback address only.
        listener.createListener (0, "127.0.0.1");
        startThread();
    }

    ~SilentServer() override
    {
        // Closing the listener wakes a pending waitForNextConnection, so run() can see the exit
        // flag before stopThread's timeout runs out.
        signalThreadShouldExit();
        listener.close();
        stopThread (quenta::test::loadedMachineMs);
    }

    int port() const { return listener.getBoundPort(); }
    int connections() const { return taken.load(); }

private:
    void run() override
    {
        // Each accepted socket is kept open in `held` and is never read or written. A client
        // therefore waits until its own deadline, and `taken` counts how many connections came in.
        while (! threadShouldExit())
            if (std::unique_ptr<juce::StreamingSocket> connection { listener.waitForNextConnection() })
            {
                held.push_back (std::move (connection));
                ++taken;
            }
    }

    juce::StreamingSocket listener;
    std::vector<std::unique_ptr<juce::StreamingSocket>> held;
    std::atomic<int> taken { 0 };
};

// Points the analysis-service client of every instance made in its scope at `address`.
struct ScopedServiceAddress
{
    // The last argument of setenv replaces any value already set. The destructor removes the
    // variable, so instances made after this scope do not see the address.
    explicit ScopedServiceAddress (const juce::String& address) { ::setenv ("TAVELO_BRAIN_URL", address.toRawUTF8(), 1); }
    ~ScopedServiceAddress() { ::unsetenv ("TAVELO_BRAIN_URL"); }
};

class SessionRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clearing the data folder removes any my_plugins.json or session.json written by an
        // earlier test, so each test starts with neither file.
        quenta::test::clearDataFolder();
        folder = quenta::test::freshScratchFolder ("render-test");
        ASSERT_TRUE (folder.isDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File write (const Stem& stem)
    {
        // The length is truncated to whole samples: 2.6 s at 48 kHz is 124800.
        juce::AudioBuffer<float> audio (stem.channels, (int) (stem.seconds * rate));
        for (int ch = 0; ch < stem.channels; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, stem.signal (ch, i));

        const auto file = folder.getChildFile (juce::String (stem.name) + ".wav");
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, (unsigned) stem.channels, 24, {}, 0));
        // Once createWriterFor succeeds, the writer owns the stream and deletes it. Releasing it
        // here keeps it from being deleted twice.
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file;
    }

    // A small band, the bass listed before the kick it ducks under.
    std::vector<juce::File> band()
    {
        // The fixed seed makes the vocal's noise the same on every call to band(). The lambda
        // captures its own copy of the generator, marked mutable so it can advance.
        juce::Random random (9);
        auto tone = [] (double hz, float level) {
            return [=] (int, int i) { return level * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate); };
        };
        // An envelope that restarts every 0.5 s (every 24000 samples) and decays as exp(-8 t). It
        // shapes both the kick and the bass, so the bass swells with each kick.
        auto beat = [] (int i) { return (float) std::exp (-8.0 * std::fmod (i / rate, 0.5)); };
        // Bass and Kick are the longest stems at 3 s, which sets the mix length the tests expect.
        // Keys is the only stereo stem.
        return { write ({ "Bass", 1, 3.0, [=] (int, int i) { return 0.5f * (float) std::sin (0.0054 * i) * (0.5f + 0.5f * beat (i)); } }),
                 write ({ "Kick", 1, 3.0, [=] (int, int i) { return 0.9f * beat (i) * (float) std::sin (0.008 * i); } }),
                 write ({ "Keys", 2, 2.6, tone (330.0, 0.2f) }),
                 write ({ "Lead Vocal", 1, 2.2, [random] (int, int i) mutable {
                             return 0.1f * (random.nextFloat() - 0.5f) + 0.2f * (float) std::sin (0.06 * i);
                         } }) };
    }

    // The bass ducks its lows deeply under the kick, so the kick level it
    // reads shows in the mix.
    static void duckTheBass (SessionRenderer& renderer)
    {
        for (auto& track : renderer.tracks())
            if (track->name == "Bass")
                track->processor->render().stages.kickDucker.settings.update ([] (auto& duck) {
                    duck.enabled = true;
                    duck.depth = 0.9f;
                });
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
    // that return void.
    static juce::AudioBuffer<float> render (const std::vector<juce::File>& stems, int threads, int blockSize = 512)
    {
        SessionRenderer::Options options;
        options.threads = threads;
        options.blockSize = blockSize;
        SessionRenderer renderer (options);
        EXPECT_TRUE (renderer.load (stems)) << renderer.error();
        duckTheBass (renderer);
        juce::AudioBuffer<float> mix;
        EXPECT_TRUE (renderer.render (mix, {})) << renderer.error();
        return mix;
    }

    static bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;
        return true;
    }

    juce::File folder;
};
} // namespace

TEST_F (SessionRendererTest, TheMixIsTheSameBitForBitOnOneThreadOrMany)
{
    const auto stems = band();
    // A 512 block leaves a partial last block in the 144000-sample mix, since 144000 / 512 is
    // 281.25. A block of 100 divides it evenly.
    for (int blockSize : { 512, 100 })
    {
        const auto one = render (stems, 1, blockSize);
        ASSERT_EQ (one.getNumSamples(), (int) (3.0 * rate));
        EXPECT_GT (one.getMagnitude (0, one.getNumSamples()), 0.01f);

        for (int threads : { 2, 3, 8 })
            EXPECT_TRUE (identical (one, render (stems, threads, blockSize))) << threads << " threads, blocks of " << blockSize;
    }
}

TEST_F (SessionRendererTest, ATrackDuckingUnderTheKickHearsTheKicksLevelOfTheSameBlock)
{
    SessionRenderer::Options options;
    options.threads = 3;
    SessionRenderer renderer (options);
    ASSERT_TRUE (renderer.load (band()));
    duckTheBass (renderer);
    juce::AudioBuffer<float> mix;
    ASSERT_TRUE (renderer.render (mix, {}));

    const auto& tracks = renderer.tracks();
    // Tracks keep the order the stems were listed in: Bass first, then Kick, then Keys.
    auto& bass = *tracks[0];
    auto& kick = *tracks[1];
    ASSERT_TRUE (kick.processor->render().channelStrip.isKickSource.load());
    ASSERT_TRUE (bass.processor->render().channelStrip.duckUnderKick.load());

    // The last block: the bass, listed first, read what the kick published
    // for that very block, not the block before.
    const auto published = kick.kickLevelOut.load();
    EXPECT_GT (published, 0.0f);
    // Exact equality: the bass was handed exactly the kick's value, not a value from the block
    // before.
    EXPECT_EQ (bass.kickLevelIn.load(), published);

    // A track that is neither kick nor bass reads no kick at all.
    EXPECT_EQ (tracks[2]->kickLevelIn.load(), 0.0f);
}

TEST_F (SessionRendererTest, TheMixLeavesInStretchesNoLongerThanATick)
{
    const auto stems = band();
    // The reference mix, rendered whole on a single thread.
    const auto whole = render (stems, 1);

    // Rendered after the first renderer has gone, so the session hub holds
    // the same instances again.
    SessionRenderer renderer ({});
    ASSERT_TRUE (renderer.load (stems));
    duckTheBass (renderer);
    std::vector<int> pieces;
    // The streamed copy is sized to the session length. The callback copies each piece in at the
    // running position and returns true so the render goes on.
    juce::AudioBuffer<float> streamed (2, (int) renderer.sessionLength());
    int position = 0;
    ASSERT_TRUE (renderer.render (
        [&] (const juce::AudioBuffer<float>& piece, int n) {
            for (int ch = 0; ch < 2; ++ch)
                streamed.copyFrom (ch, position, piece, ch, 0, n);
            position += n;
            pieces.push_back (n);
            return true;
        },
        {}));

    // All 3 s arrive, in at least six pieces.
    EXPECT_EQ (position, (int) (3.0 * rate));
    EXPECT_GE (pieces.size(), 6u);
    // A piece may run up to one 512-sample block past a tick.
    EXPECT_LE (*std::max_element (pieces.begin(), pieces.end()), (int) (SessionRenderer::tickSeconds * rate) + 512);
    // Taking the mix in pieces, with default options, gives the same bits as the single-thread
    // whole render.
    EXPECT_TRUE (identical (streamed, whole));
}

TEST_F (SessionRendererTest, AWriterThatFailsStopsTheRenderWithAnError)
{
    SessionRenderer renderer ({});
    ASSERT_TRUE (renderer.load (band()));
    int calls = 0;
    // The writer returns true on the first call (1 < 2) and false on the second (2 < 2). The
    // render then returns false, leaves an error, and never calls the writer a third time.
    EXPECT_FALSE (renderer.render ([&] (const juce::AudioBuffer<float>&, int) { return ++calls < 2; }, {}));
    EXPECT_EQ (calls, 2);
    EXPECT_TRUE (renderer.error().isNotEmpty());
}

TEST_F (SessionRendererTest, TheHostTempoReachesEveryInstanceAndTheTempoHeardWhileThePlayingLasts)
{
    // A kit and held notes at 100 BPM for 12 s, then 6 s of silence: the
    // instances hear nothing over the tail, yet the summary keeps what they
    // heard while the session played.
    const int played = 12 * (int) rate;
    const auto kit = quenta::test::drumKit (100.0, played);
    const std::vector<juce::File> stems {
        write ({ "Kit", 1, 18.0, [&] (int, int i) { return i < played ? 0.5f * kit[(size_t) i] : 0.0f; } }),
        write ({ "Pad", 1, 18.0, [] (int, int i) { return i < 12 * (int) rate ? 0.5f * quenta::test::heldNotes (i / rate) : 0.0f; } }),
    };

    for (const auto hostBpm : { 100.0, 120.0 })
    {
        SessionRenderer::Options options;
        options.hostBpm = hostBpm;
        SessionRenderer renderer (options);
        ASSERT_TRUE (renderer.load (stems)) << renderer.error();
        juce::AudioBuffer<float> mix;
        ASSERT_TRUE (renderer.render (mix, {})) << renderer.error();

        // Every track processor, and the master, is given the host tempo option as-is.
        for (auto& track : renderer.tracks())
            EXPECT_EQ (track->processor->render().hostBpm.load(), (float) hostBpm) << track->name;
        EXPECT_EQ (renderer.masterProcessor()->render().hostBpm.load(), (float) hostBpm);

        // At the end the master hears only silence.
        EXPECT_EQ (renderer.masterProcessor()->engine().ruleEngine.state.detectedTempo, 0.0f);
        const auto& heard = renderer.masterTempo();
        EXPECT_NEAR (heard.bpm, 100.0f, 2.0f);
        EXPECT_EQ (heard.mismatch, hostBpm == 120.0) << hostBpm;
        EXPECT_NEAR (renderer.tracks()[0]->tempo.bpm, 100.0f, 2.0f);
        EXPECT_EQ (renderer.tracks()[1]->tempo.bpm, 0.0f) << "held notes have no tempo";
    }
}

TEST_F (SessionRendererTest, AnEngineerGivenToTheRendererMixesEveryInstance)
{
    // The reference rulebook the renderer's match writes, as the window writes it.
    const auto written = writeRulebookFile ("__session_ref__", R"({ "name": "Reference Match", "flat_default": true })");
    ASSERT_TRUE (written.written && written.file.existsAsFile());

    SessionRenderer::Options options;
    options.engineer = "__session_ref__";
    SessionRenderer renderer (options);
    ASSERT_TRUE (renderer.load (band())) << renderer.error();
    for (const auto& track : renderer.tracks())
        EXPECT_EQ (track->processor->engine().currentStyle.get(), "__session_ref__");
    EXPECT_EQ (renderer.masterProcessor()->engine().currentStyle.get(), "__session_ref__");
    EXPECT_EQ (renderer.masterProcessor()->engine().rulebookStatus, "Reference Match");

    // A style with no rulebook fails the load with the file it looked for.
    options.engineer = "nobody";
    // The same options with a style that has no rulebook file make load() fail, and the error
    // names nobody.json.
    SessionRenderer missing (options);
    EXPECT_FALSE (missing.load (band()));
    EXPECT_TRUE (missing.error().contains ("nobody.json")) << missing.error();
}

TEST_F (SessionRendererTest, PlugInsAssignedInMyPluginsJsonPlayFromTheFirstBlockAndASlotThatCannotLoadIsNamed)
{
    const auto stems = band();
    // This render runs before my_plugins.json is written, so it shows the mix without hosted
    // plug-ins.
    const auto without = render (stems, 2);

    // The slow probe takes 400 ms to construct, far longer than a block, and
    // delays by its latency; the equaliser named does not exist.
    const auto slowProbe = juce::File (QUENTA_RACK_PROBE_SLOW_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName();
    quenta::test::sandboxDataFolder().createDirectory();
    // Plug-ins are enabled, the compressor slot gets the slow probe and the eq slot gets a VST3
    // path that does not exist.
    ASSERT_TRUE (quenta::test::sandboxDataFolder().getChildFile ("my_plugins.json").replaceWithText (
        "{\"enabled\": true, \"assignments\": {\"compressor\": {\"identifier\": " + juce::JSON::toString (slowProbe)
        + ", \"format\": \"VST3\"}, \"eq\": {\"identifier\": \"/nowhere/None.vst3\", \"format\": \"VST3\"}}}"));

    SessionRenderer::Options options;
    options.threads = 2;
    SessionRenderer renderer (options);
    ASSERT_TRUE (renderer.load (stems)) << renderer.error();
    for (const auto& track : renderer.tracks())
    {
        const auto& compressor = track->processor->rack().slot (RackSlot::compressor);
        // load() returns only once the slow compressor is ready, and each track's latency includes
        // at least the probe's latency.
        EXPECT_TRUE (compressor.ready.load()) << track->name << ": loaded before the first block";
        EXPECT_GE (track->latency, QUENTA_RACK_PROBE_SLOW_LATENCY) << track->name;
    }
    juce::AudioBuffer<float> with;
    ASSERT_TRUE (renderer.render (with, {})) << renderer.error();
    ASSERT_EQ (with.getNumSamples(), without.getNumSamples());
    EXPECT_FALSE (identical (with, without)) << "the hosted plug-in took part in the render";

    const auto summary = renderSummary (renderer).joinIntoString ("\n");
    // The summary names the plug-in that loaded and reports the slot that did not.
    EXPECT_TRUE (summary.contains ("compressor slot: Quenta Rack Probe Slow")) << summary;
    EXPECT_TRUE (summary.contains ("eq slot not loaded (")) << summary;
}

TEST_F (SessionRendererTest, AServiceThatCannotServeTheRenderIsAskedNoMoreAndNamed)
{
    const auto tone = [] (double hz) {
        return [=] (int, int i) { return 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate); };
    };
    // Nine ticks: room for each track's six requests one after another.
    const std::vector<juce::File> stems { write ({ "Bass", 1, 4.0, tone (80.0) }), write ({ "Keys", 1, 4.0, tone (440.0) }) };

    SilentServer silent;
    // The address is set only for this render, and each service request has a 300 ms deadline.
    const auto renderWith = [&stems] (const juce::String& address, juce::StringArray& warnings)
    {
        const ScopedServiceAddress scoped (address);
        SessionRenderer::Options options;
        options.serviceDeadlineMs = 300;
        SessionRenderer renderer (options);
        juce::AudioBuffer<float> mix;
        EXPECT_TRUE (renderer.load (stems) && renderer.render (mix, {})) << renderer.error();
        warnings = renderer.warnings();
        return mix;
    };
    juce::StringArray warnings;
    // The reference render has no warnings. Each case's mix is compared with it.
    const auto alone = renderWith ({}, warnings);
    ASSERT_TRUE (warnings.isEmpty()) << warnings.joinIntoString ("\n");

    struct Case
    {
        const char* what;
        juce::String address;
        int connections;
        juce::String warning;
    };
    const auto hostAndPort = "127.0.0.1:" + juce::String (silent.port());
    // The silent server takes one request from each track, which makes 2, and none after the
    // deadline passes. The ftp address and the address holding a space are refused before any
    // connection, so they make 0. Each case yields exactly one warning.
    const Case cases[] {
        { "a service that takes the request and never answers", "http://" + hostAndPort, 2,
          "the analysis service at http://" + hostAndPort + " did not answer in time; the rest of the render decides without asking it again" },
        { "an address of another scheme", "ftp://" + hostAndPort, 0,
          "the analysis service address ftp://" + hostAndPort + " is not an http or https address; the render decides without it" },
        { "an address holding a space", "http://" + hostAndPort + "/de cide", 0,
          "the analysis service address \"http://" + hostAndPort
              + "/de cide\" is refused: an address holds no space or line break; the render decides without it" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The server keeps counting across cases, so each case is measured by the difference.
        const int before = silent.connections();
        const auto mix = renderWith (c.address, warnings);
        EXPECT_EQ (silent.connections() - before, c.connections) << "one request for each track, then none";
        EXPECT_EQ (warnings, juce::StringArray (c.warning));
        EXPECT_TRUE (identical (mix, alone)) << "the render differs from one without a service";
    }
}

// A session.json past its bounds steers nothing: the render says so once, not
// on each of its ticks, and mixes as without the file.
TEST_F (SessionRendererTest, ASessionFileThatIsRefusedIsNamedOnce)
{
    // One 2 s mono stem. The first renderer sits in its own scope, so it is destroyed before
    // session.json is written.
    const auto stems = std::vector<juce::File> { write ({ "Keys", 1, 2.0, [] (int, int i) { return 0.2f * (float) std::sin (0.05 * i); } }) };
    juce::AudioBuffer<float> alone;
    {
        SessionRenderer renderer ({});
        ASSERT_TRUE (renderer.load (stems) && renderer.render (alone, {})) << renderer.error();
    }

    // The engineer key plus keys k2 to k1025 make 1025 values, one more than the 1024 the warning
    // names.
    std::string text = R"({"engineer": "smooth")";
    for (int i = 2; i <= 1025; ++i)
        text += ", \"k" + std::to_string (i) + "\": 0";
    ASSERT_TRUE (quenta::test::sandboxDataFolder().createDirectory());
    ASSERT_TRUE (quenta::test::sandboxDataFolder().getChildFile ("session.json").replaceWithText (text + "}"));

    SessionRenderer renderer ({});
    juce::AudioBuffer<float> mix;
    ASSERT_TRUE (renderer.load (stems) && renderer.render (mix, {})) << renderer.error();
    // A single warning for the whole render, though the render spans many ticks. The mix matches
    // the render without the file.
    EXPECT_EQ (renderer.warnings(), juce::StringArray ("session.json is not used: JSON document holds more than 1024 values;"
                                                       " the render reads no engineer, genre or live from it"));
    EXPECT_TRUE (identical (mix, alone));
}

// `quenta-render --sample-rate R --set pitch=1` at the highest rate the
// pitch shifter's library takes and above it, where the voice is corrected
// at half the rate: the render ends, each track's delay is the latency it
// reported (the mix comes out in line with the stem), and the summary says
// how the voice was corrected.
TEST_F (SessionRendererTest, PitchOnRendersAtTheHighestRatesInLineAndSaysHow)
{
    for (const double highRate : { 192000.0, 352800.0 })
    {
        SCOPED_TRACE (testing::Message() << highRate << " Hz");
        // At 192 kHz the stem is 153600 samples long with its impulse at sample 38400. At 352.8
        // kHz it is 282240 samples with the impulse at 70560.
        const int length = (int) (0.8 * highRate), at = (int) (0.2 * highRate);
        juce::AudioBuffer<float> stem (1, length);
        stem.clear();
        stem.setSample (0, at, 0.5f);
        const auto file = folder.getChildFile ("Vocal.wav");
        // The file is deleted first because JUCE's file output stream writes after any existing
        // content. deleteFile also returns true when the file is already absent.
        ASSERT_TRUE (file.deleteFile());
        {
            std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), highRate, 1, 24, {}, 0));
            ASSERT_NE (writer, nullptr);
            stream.release();
            writer->writeFromAudioSampleBuffer (stem, 0, length);
        }

        SessionRenderer::Options options;
        options.sampleRate = highRate;
        options.master = false;
        options.threads = 1;
        // Only the track is rendered: no master, one thread, and pitch set to 1.
        options.trackSettings = { { ParamId::pitch, 1.0f } };
        SessionRenderer renderer (options);
        ASSERT_TRUE (renderer.load ({ file })) << renderer.error();
        ASSERT_EQ (renderer.tracks().size(), 1u);
        const auto& track = *renderer.tracks().front();
        juce::AudioBuffer<float> mix;
        ASSERT_TRUE (renderer.render (mix, {})) << renderer.error();

        const auto& corrector = track.processor->render().stages.pitchCorrector;
        // The track's delay is the limiter's look-ahead at this rate plus the shifter's reported
        // latency.
        EXPECT_EQ (track.latency, LimiterStage::lookAheadFor (highRate) + corrector.getShifterLatency());
        // The loudest sample is the impulse, found at its original position, exactly at 192 kHz
        // and within one sample at 352.8 kHz. This shows the renderer removed the latency the
        // track reported.
        EXPECT_NEAR (std::distance (mix.getReadPointer (0),
                                    std::max_element (mix.getReadPointer (0), mix.getReadPointer (0) + mix.getNumSamples(),
                                                      [] (float a, float b) { return std::abs (a) < std::abs (b); })),
                     at, highRate > 192000.0 ? 1 : 0);

        const auto summary = renderSummary (renderer).joinIntoString ("\n");
        EXPECT_TRUE (summary.contains ("latency " + juce::String (track.latency) + " samples")) << summary;
        // This line appears only at 352.8 kHz, where the voice is corrected at 176.4 kHz.
        EXPECT_EQ (summary.contains ("pitch corrected at 176.4 kHz, half the track's 352.8 kHz (the shifter takes at most 192 kHz)"),
                   highRate > 192000.0)
            << summary;
    }
}
