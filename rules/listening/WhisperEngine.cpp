/*
 * Implements the transcriber as a ListeningThread whose rounds copy the newest audio from the
 * ring, gate out silence, resample to the speech model's rate and transcribe. Round state is under
 * roundLock, and the published rates and transcript are under resultLock, so result and transcript
 * may be read from other threads while a round works. WhisperEngine forwards every call to Impl.
 * Its destructor uses stopOrLeave so a thread stuck in model loading is abandoned rather than
 * waited on forever.
 */
#include "rules/listening/WhisperEngine.h"

#include "rules/listening/ListeningSignal.h"
#include "rules/listening/ListeningThread.h"
#include "rules/listening/TranscriptText.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

class WhisperEngine::Impl : public ListeningThread
{
public:
    Impl (ModelLoader l, int intervalMs) : ListeningThread ("QuentaWhisper", WhisperEngine::ringSeconds, intervalMs), loader (std::move (l)) {}

    // The base destructor runs only after this class's members (model, buffers) are gone, so the
    // thread is stopped here first; -1 waits without a limit.
    ~Impl() override { stopThread (-1); }

    void prepare (const juce::File& file, double rate)
    {
        const std::lock_guard<std::mutex> round (roundLock);
        modelFile = file;
        prepareRing (rate);
    }

    bool loadModel() override
    {
        const std::lock_guard<std::mutex> round (roundLock);
        // The loader runs only while no model is held, so a later start reuses the model already
        // loaded.
        if (model == nullptr && loader)
            model = loader (modelFile);
        if (model == nullptr)
            return false;
        // Atomic, because result reads it from other threads.
        modelLoaded = true;
        return true;
    }

    void runRound() override
    {
        const std::lock_guard<std::mutex> round (roundLock);
        if (model == nullptr)
            return;

        // Example: at 48 kHz, five seconds is 240000 samples, well under a ten-second ring of
        // 480000; the min only matters if listenSeconds exceeded the ring.
        const int length = std::min ((int) std::floor (listenSeconds * sampleRate), ringLength);
        // Until enough has been heard since the start, a round publishes nothing and earlier
        // results stay.
        if (samplesHeard() < (std::uint64_t) length)
            return;

        audio.resize ((size_t) length);
        ring.copyLatest (audio.data(), length, origin);
        // Written as a negated >= so a NaN level also counts as silence.
        if (! (quenta::meanSquare (audio.data(), length) >= quenta::listeningSilence))
        {
            // Silence zeroes both rates but leaves the last transcript in place.
            const std::lock_guard<std::mutex> guard (resultLock);
            wordsPerSecond = 0.0f;
            sibilantsPerSecond = 0.0f;
            return;
        }

        quenta::resampleLinear (audio.data(), length, sampleRate, SpeechModel::inputRate, resampled);
        // Example: 8 cores give 6 decoding threads, 16 give 8 and 2 give 2.
        const int threads = threadsForCores (juce::SystemStats::getNumCpus());
        // A failed or stopped run returns here, before any result is touched.
        if (! model->transcribe (resampled.data(), (int) resampled.size(), threads, stopToken, segments))
            return;

        const auto text = quenta::joinSegments (segments);
        // The rates and transcript change together under resultLock, so result never mixes two
        // rounds.
        const std::lock_guard<std::mutex> guard (resultLock);
        // Example: 12 words in the five seconds give 2.4 words per second.
        wordsPerSecond = (float) quenta::countWords (text) / (float) listenSeconds;
        sibilantsPerSecond = (float) quenta::countSibilants (text) / (float) listenSeconds;
        transcript = quenta::transcriptString (text);
    }

    TranscriberResult result() const
    {
        const std::lock_guard<std::mutex> guard (resultLock);
        TranscriberResult r;
        r.modelLoaded = modelLoaded.load();
        r.wordsPerSecond = wordsPerSecond.load();
        r.sibilantsPerSecond = sibilantsPerSecond.load();
        r.transcript = transcript;
        return r;
    }

    juce::String currentTranscript() const
    {
        const std::lock_guard<std::mutex> guard (resultLock);
        return transcript;
    }

private:
    const ModelLoader loader;

    // Under the round lock; `prepare` sets the file while the thread is not running.
    juce::File modelFile;
    std::unique_ptr<SpeechModel> model;
    std::vector<float> audio, resampled;
    std::vector<std::string> segments;

    mutable std::mutex resultLock;
    // The values are atomic and are also read together under resultLock in result.
    std::atomic<bool> modelLoaded { false };
    std::atomic<float> wordsPerSecond { 0.0f };
    std::atomic<float> sibilantsPerSecond { 0.0f };
    juce::String transcript;
};

// Passes useGpu false, keeping the model on the processor cores.
WhisperEngine::WhisperEngine()
    : WhisperEngine ([] (const juce::File& file) { return loadSpeechModel (file, false); })
{
}

WhisperEngine::WhisperEngine (ModelLoader loader, int intervalMs)
    : impl (std::make_unique<Impl> (std::move (loader), intervalMs))
{
}

WhisperEngine::~WhisperEngine()
{
    // If the thread does not end within stopLimitMs, impl is released rather than destroyed and is
    // left to its thread.
    stopOrLeave (impl, stopLimitMs);
}

void WhisperEngine::start (const juce::File& modelFile, double sampleRate)
{
    startListening (*impl, modelFile, sampleRate);
}

bool WhisperEngine::isRunning() const { return impl->isThreadRunning(); }
TranscriberResult WhisperEngine::result() const { return impl->result(); }
juce::String WhisperEngine::transcript() const { return impl->currentTranscript(); }
ListeningRing& WhisperEngine::ring() noexcept { return impl->ring; }
void WhisperEngine::prepare (const juce::File& modelFile, double sampleRate) { impl->prepare (modelFile, sampleRate); }
bool WhisperEngine::loadModel() { return impl->loadModel(); }
void WhisperEngine::runRound() { impl->runRound(); }

int WhisperEngine::threadsForCores (int cores) noexcept
{
    // Example: 3 cores give 2, 9 give 7, and 10 or more give 8.
    if (cores < 4)
        return 2;
    return cores < 10 ? cores - 2 : 8;
}
