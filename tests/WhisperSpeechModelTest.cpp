// The real speech library, run on a small model written by the test: it must
// load, transcribe a few seconds, end a run early when asked, and survive
// model files that are not what they claim.
#include "rules/listening/SpeechModel.h"
#include "rules/listening/TranscriptText.h"
#if QUENTA_HAS_WHISPER
 #include "rules/listening/WhisperModelCheck.h"
#endif

#include "support/TestEnvironment.h"
#include "support/TinySpeechModel.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <thread>

using namespace quenta::test;

namespace
{
#if QUENTA_HAS_WHISPER
std::vector<float> threeSecondsOfTone()
{
    std::vector<float> audio ((size_t) (3 * SpeechModel::inputRate));
    for (size_t i = 0; i < audio.size(); ++i)
        audio[i] = 0.3f * std::sin (0.05f * (float) i);
    return audio;
}

// The processor time a thread has used, which load on the machine does not
// stretch: the test stops a run by how far it has got, not by the clock.
double cpuSeconds (clockid_t clock)
{
    timespec used {};
    clock_gettime (clock, &used);
    return (double) used.tv_sec + (double) used.tv_nsec * 1e-9;
}

double cpuSeconds (std::thread& thread)
{
    clockid_t clock;
    return pthread_getcpuclockid (thread.native_handle(), &clock) == 0 ? cpuSeconds (clock) : 0.0;
}

// Writes the test's model to `file` and returns its bytes.
std::string tinyModelIn (const juce::File& file)
{
    writeTinySpeechModel (file);
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return { static_cast<const char*> (bytes.getData()), bytes.getSize() };
}

struct RealSpeechModel : ::testing::Test
{
    void SetUp() override
    {
        modelFile = freshScratchFolder ("speech-model").getChildFile ("ggml-tiny.en.bin");
        writeTinySpeechModel (modelFile);
        model = loadSpeechModel (modelFile, false);
        ASSERT_NE (model, nullptr);
    }

    // One transcription on its own thread, stopped once it has used
    // `stopAfterCpu` seconds of processor time (never when negative).
    struct Run
    {
        bool ok = false;
        std::vector<std::string> segments;
        double cpu = 0.0;
    };

    Run transcribeOnThread (double stopAfterCpu)
    {
        Run run;
        StopToken stop;
        std::atomic<bool> done { false };
        const auto audio = threeSecondsOfTone();
        std::thread worker ([&]
        {
            run.ok = model->transcribe (audio.data(), (int) audio.size(), 1, stop, run.segments);
            run.cpu = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
            done = true;
        });
        while (! done)
        {
            if (stopAfterCpu >= 0.0 && ! stop.stopRequested() && cpuSeconds (worker) >= stopAfterCpu)
                stop.requestStop();
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
        worker.join();
        return run;
    }

    juce::File modelFile;
    std::unique_ptr<SpeechModel> model;
};
#endif
} // namespace

#if QUENTA_HAS_WHISPER
TEST_F (RealSpeechModel, TranscribesThreeSecondsIntoSegments)
{
    const auto run = transcribeOnThread (-1.0);
    ASSERT_TRUE (run.ok);
    ASSERT_FALSE (run.segments.empty());
    EXPECT_FALSE (quenta::joinSegments (run.segments).empty()) << "whatever the words, there are some";

    // The same model runs again: nothing of the first run is left in the way.
    std::vector<std::string> again;
    StopToken stop;
    const auto audio = threeSecondsOfTone();
    EXPECT_TRUE (model->transcribe (audio.data(), (int) audio.size(), 1, stop, again));
    EXPECT_EQ (again, run.segments) << "greedy decoding of the same audio is repeatable";
}

TEST_F (RealSpeechModel, AStopEndsARunInProgress)
{
    // The slower of two whole runs is the yardstick: anything else running on
    // the machine can slow a single run.
    const auto whole = transcribeOnThread (-1.0);
    ASSERT_TRUE (whole.ok);
    const double wholeCpu = std::max (whole.cpu, transcribeOnThread (-1.0).cpu);

    // Stopped early, inside the library: the run ends as a failure with no
    // segments. The library looks at the stop only once the encoder's pass
    // is done (about half a run with this model), so what a stop saves is
    // the decoding after it.
    const auto stopped = transcribeOnThread (wholeCpu / 20.0);
    EXPECT_FALSE (stopped.ok);
    EXPECT_TRUE (stopped.segments.empty());
    EXPECT_LT (stopped.cpu, 0.8 * wholeCpu) << "the run was cut short, not run to its end";

    // A stop raised before the call ends it at once.
    StopToken raised;
    raised.requestStop();
    std::vector<std::string> segments { "left over" };
    const auto audio = threeSecondsOfTone();
    EXPECT_FALSE (model->transcribe (audio.data(), (int) audio.size(), 1, raised, segments));
    EXPECT_TRUE (segments.empty());
}

TEST (RealSpeechModelFiles, FilesThatAreNotWorkingModelsFailQuietly)
{
    const auto folder = freshScratchFolder ("broken-models");
    const auto whole = tinyModelIn (folder.getChildFile ("good.bin"));

    // Text, a download cut off half way, a folder, and a FIFO, which the
    // library would wait on for ever.
    const auto text = folder.getChildFile ("text.bin");
    text.replaceWithText ("not a model at all");
    const auto half = folder.getChildFile ("half.bin");
    half.replaceWithData (whole.data(), whole.size() / 2);
    const auto fifo = folder.getChildFile ("fifo.bin");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // A file past the size bound is refused without being read.
    const auto huge = folder.getChildFile ("huge.bin");
    ASSERT_TRUE (huge.create());
    ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), (off_t) quenta::speechModelFileLimit + 1), 0);

    for (const auto& file : { text, half, folder, fifo, huge })
        EXPECT_EQ (loadSpeechModel (file, false), nullptr) << file.getFileName();

    // A model whose vocabulary lacks the plain space loads, and its run
    // fails instead of throwing out of the library into the host.
    const auto spaceless = folder.getChildFile ("spaceless.bin");
    writeTinySpeechModel (spaceless, 1, false);
    auto model = loadSpeechModel (spaceless, false);
    ASSERT_NE (model, nullptr);
    StopToken stop;
    std::vector<std::string> segments;
    const auto audio = threeSecondsOfTone();
    EXPECT_FALSE (model->transcribe (audio.data(), (int) audio.size(), 1, stop, segments));
    EXPECT_TRUE (segments.empty());
}

// Models that are cut off or damaged where the library would only notice
// after allocating the weights (which it then keeps), or would stop the
// process: each is refused before the library sees it, the sanitizer jobs
// show nothing leaks, and the whole model still loads.
TEST (RealSpeechModelFiles, DamagedModelsAreRefusedBeforeTheLibraryLoadsThem)
{
    const auto folder = freshScratchFolder ("damaged-models");
    const auto good = folder.getChildFile ("good.bin");
    const auto whole = tinyModelIn (good);
    ASSERT_EQ (quenta::whisperModelProblem (whole.data(), whole.size()), "");

    // A field of the header by its place after the magic; the fields of a
    // tensor record by the place of its name (its type and its one extent
    // come just before the name of a one-dimensional tensor).
    auto headerField = [] (int index) { return (std::size_t) (4 + 4 * index); };
    auto nameAt = [&whole] (const std::string& name) { return whole.find (name); };
    auto put = [] (std::string& bytes, std::size_t at, std::int32_t value) { std::memcpy (&bytes[at], &value, 4); };
    const std::string lastName = "decoder.blocks.0.cross_attn.out.bias";
    const auto lastRecord = 12 + 4 + lastName.size() + 32 * sizeof (float);

    struct Damage
    {
        const char* what;
        std::function<void (std::string&)> apply;
    };
    const Damage damages[] {
        { "cut in the header", [] (std::string& b) { b.resize (20); } },
        { "cut in the mel filters", [] (std::string& b) { b.resize (1000); } },
        { "cut in the vocabulary", [&] (std::string& b) { b.resize (b.find (" w100")); } },
        { "cut in a tensor's data", [&] (std::string& b) { b.resize (b.size() / 2); } },
        { "cut between two tensors", [&] (std::string& b) { b.resize (b.size() - lastRecord); } },
        { "cut in the last tensor's record", [&] (std::string& b) { b.resize (b.size() - lastRecord + 10); } },
        { "bytes after the last tensor", [] (std::string& b) { b.append ("\0\0\0\0\0", 5); } },
        { "a weight type the library does not know", [&] (std::string& b) { put (b, headerField (10), 5); } },
        { "a vocabulary without the special tokens", [&] (std::string& b) { put (b, headerField (0), 1000); } },
        { "no layers", [&] (std::string& b) { put (b, headerField (4), 0); } },
        { "more heads than the width holds", [&] (std::string& b) { put (b, headerField (3), 5); } },
        { "mel filters for other bands", [&] (std::string& b) { put (b, headerField (11), 64); } },
        { "a tensor of the wrong shape", [&] (std::string& b) { put (b, nameAt ("encoder.ln_post.weight") - 4, 31); } },
        { "a tensor of the wrong type", [&] (std::string& b) { put (b, nameAt ("encoder.ln_post.weight") - 8, 1); } },
        { "a tensor type beyond the library's", [&] (std::string& b) { put (b, nameAt ("encoder.ln_post.weight") - 8, 9999); } },
        { "a tensor the model has not", [&] (std::string& b) { b[nameAt ("encoder.ln_post.weight")] = 'E'; } },
        { "a tensor with too many dimensions", [&] (std::string& b) { put (b, nameAt ("encoder.ln_post.weight") - 16, 9); } },
    };
    for (const auto& damage : damages)
    {
        auto bytes = whole;
        damage.apply (bytes);
        EXPECT_NE (quenta::whisperModelProblem (bytes.data(), bytes.size()), "") << damage.what;

        const auto file = folder.getChildFile ("damaged.bin");
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        EXPECT_EQ (loadSpeechModel (file, false), nullptr) << damage.what;
    }

    EXPECT_NE (loadSpeechModel (good, false), nullptr);
}
#else
TEST (RealSpeechModel, NeedsTheSpeechLibrary)
{
    GTEST_SKIP() << "this build has no whisper.cpp (tools/install-whisper.sh)";
}
#endif
