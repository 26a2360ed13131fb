/*
 * Runs the instrument and genre classifier on a background thread. Impl, a ListeningThread, owns
 * the model, the scratch buffers and the published result. Each round runs under the round lock:
 * it copies the ring's latest audio, skips silence, resamples to the encoder's rate, encodes, and
 * scores the unit-length embedding against every label and genre row. The result sits behind its
 * own lock, so readers never wait on a model run. `runRound` does nothing until `loadModel` has
 * put a complete model in place.
 */
#include "rules/listening/ClapEngine.h"

#include "rules/listening/EmbeddingScores.h"
#include "rules/listening/ListeningSignal.h"
#include "rules/listening/ListeningThread.h"

#include <cmath>
#include <mutex>
#include <vector>

class ClapEngine::Impl : public ListeningThread
{
public:
    Impl (ModelSource s, int intervalMs) : ListeningThread ("QuentaClap", ClapEngine::ringSeconds, intervalMs), source (std::move (s)) {}

    // Waits with no time limit for the thread to end, so the members a round uses outlive it.
    ~Impl() override { stopThread (-1); }

    void prepare (const juce::File& folder, double rate)
    {
        // Holding the round lock means a round never sees the folder or the ring change halfway
        // through.
        const std::lock_guard<std::mutex> round (roundLock);
        modelDir = folder;
        prepareRing (rate);
    }

    bool loadModel() override
    {
        const std::lock_guard<std::mutex> round (roundLock);
        // With the default source this is the shared process model, so every engine gets the same
        // object.
        model = source ? source (modelDir) : nullptr;
        if (model == nullptr || ! model->isComplete())
            return false;
        // modelReady is set only here, and it stays set once a complete model has loaded.
        modelReady = true;
        return true;
    }

    void runRound() override
    {
        const std::lock_guard<std::mutex> round (roundLock);
        if (model == nullptr || ! model->isComplete())
            return;

        // Nothing is judged before six seconds were heard since the start.
        if (samplesHeard() < (std::uint64_t) std::floor (minimumHeardSeconds * sampleRate))
            return;

        audio.resize ((size_t) ringLength);
        ring.copyLatest (audio.data(), ringLength, origin);
        // The negated comparison also drops a NaN mean square, because NaN compared with anything
        // is false.
        if (! (quenta::meanSquare (audio.data(), ringLength) >= quenta::listeningSilence))
            return;

        // An exact match skips the resampler and copies the audio as it is.
        if (sampleRate == AudioEncoder::inputRate)
            resampled = audio;
        else
            quenta::resampleLinear (audio.data(), ringLength, sampleRate, AudioEncoder::inputRate, resampled);
        quenta::makeClassifierInput (resampled, input);

        // An embedding whose length differs from the label file's dim is dropped rather than
        // scored against rows of another width.
        if (! model->encoder->encode (input.data(), embedding, stopToken) || embedding.size() != (size_t) model->dim)
            return;

        quenta::normaliseToUnitLength (embedding.data(), model->dim);
        // `scoreRows` reuses one buffer, so the best label is taken before genre scoring
        // overwrites it.
        const auto labelScore = quenta::bestScore (scoreRows (model->labelRow (0), (int) model->labels.size()),
                                                   (int) model->labels.size());
        const auto genreScore = quenta::bestScore (scoreRows (model->genreRow (0), (int) model->genres.size()),
                                                   (int) model->genres.size());

        // Labels that were not strings in the label file are stored as empty names; they are
        // skipped here and never published.
        if (labelScore.index < 0 || model->labels[(size_t) labelScore.index].isEmpty())
            return;
        // If no genre leads, as when every genre score is NaN, the label is published with an
        // empty genre.
        publish (model->labels[(size_t) labelScore.index],
                 genreScore.index >= 0 ? model->genres[(size_t) genreScore.index] : juce::String(),
                 labelScore.best, labelScore.margin());
    }

    ClassifierResult result() const
    {
        const std::lock_guard<std::mutex> guard (resultLock);
        ClassifierResult r;
        r.modelReady = modelReady.load();
        r.hasResult = hasResult.load();
        r.score = score.load();
        r.margin = margin.load();
        r.label = label;
        r.genre = genre;
        return r;
    }

    juce::String currentLabel() const
    {
        const std::lock_guard<std::mutex> guard (resultLock);
        return label;
    }

private:
    const float* scoreRows (const float* rows, int count)
    {
        // The buffer is resized on every call, so labels and genres can differ in count.
        scores.resize ((size_t) count);
        for (int i = 0; i < count; ++i)
            scores[(size_t) i] = quenta::dotProduct (embedding.data(), rows + (size_t) i * (size_t) model->dim, model->dim);
        return scores.data();
    }

    // A result replaces the published one only when it is at least as
    // decisive; any label heard counts as a result.
    void publish (const juce::String& newLabel, const juce::String& newGenre, float newScore, float newMargin)
    {
        const std::lock_guard<std::mutex> guard (resultLock);
        // An equal margin also replaces the result. If the published margin is 0.10 and the new
        // one is 0.08, the old label stays, but hasResult is still set.
        if (newMargin >= margin.load())
        {
            label = newLabel;
            genre = newGenre;
            score = newScore;
            margin = newMargin;
        }
        hasResult = true;
    }

    const ModelSource source;

    // Under the round lock; `prepare` sets the folder while the thread is not running.
    juce::File modelDir;
    std::shared_ptr<const ClapModel> model;
    std::vector<float> audio, resampled, input, embedding, scores;

    mutable std::mutex resultLock;
    std::atomic<bool> modelReady { false };
    std::atomic<bool> hasResult { false };
    std::atomic<float> score { 0.0f };
    // Starting at -1 sits below any real margin, which is never negative because best is never
    // below runnerUp, so the first published result always replaces it.
    std::atomic<float> margin { -1.0f };
    juce::String label, genre;
};

ClapEngine::ClapEngine() : ClapEngine ([] (const juce::File& folder) { return sharedClapModel (folder); })
{
}

ClapEngine::ClapEngine (ModelSource source, int intervalMs) : impl (std::make_unique<Impl> (std::move (source), intervalMs))
{
}

ClapEngine::~ClapEngine()
{
    stopOrLeave (impl, stopLimitMs);
}

void ClapEngine::start (const juce::File& modelFolder, double sampleRate)
{
    startListening (*impl, modelFolder, sampleRate);
}

void ClapEngine::stop()
{
    impl->requestStop();
    impl->waitForThreadToExit (stopLimitMs);
}

bool ClapEngine::isRunning() const { return impl->isThreadRunning(); }
ClassifierResult ClapEngine::result() const { return impl->result(); }
juce::String ClapEngine::currentLabel() const { return impl->currentLabel(); }
// The ring is a member of the ListeningThread base, reached through impl.
ListeningRing& ClapEngine::ring() noexcept { return impl->ring; }
void ClapEngine::prepare (const juce::File& modelFolder, double sampleRate) { impl->prepare (modelFolder, sampleRate); }
bool ClapEngine::loadModel() { return impl->loadModel(); }
void ClapEngine::runRound() { impl->runRound(); }
