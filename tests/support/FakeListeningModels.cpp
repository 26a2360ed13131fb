/*
 * Backs FakeSpeechModels with one State block, held through shared_ptr by the object, by every
 * loader it hands out and by every model a loader makes. So what a test sets with say() and
 * failToLoad() reaches models loaded later, and what the last model was given can still be read
 * after it is gone. Every access to State takes its mutex, since the recorder may load and call
 * models on a thread of its own.
 */
#include "support/FakeListeningModels.h"

namespace quenta::test
{
struct FakeSpeechModels::State
{
    mutable std::mutex lock;
    std::vector<std::string> words;
    bool loadFails = false;
    int loads = 0;
    juce::File file;
    std::vector<float> input;
    int threads = 0;
};

namespace
{
class ScriptedSpeechModel final : public SpeechModel
{
public:
    ScriptedSpeechModel (std::shared_ptr<ModelCallControl> c, std::shared_ptr<FakeSpeechModels::State> s)
        : control (std::move (c)), state (std::move (s)) {}

    // Copies the input and the scripted words under the lock, then runs the call outside it, so a
    // call held until stopped does not block the test's accessors; segments are filled even when
    // the call then reports failure.
    bool transcribe (const float* samples, int numSamples, int threads, StopToken& stop, std::vector<std::string>& segments) override
    {
        {
            const std::lock_guard<std::mutex> guard (state->lock);
            state->input.assign (samples, samples + numSamples);
            state->threads = threads;
            segments = state->words;
        }
        return control->runCall (stop) && ! control->fail.load();
    }

private:
    const std::shared_ptr<ModelCallControl> control;
    const std::shared_ptr<FakeSpeechModels::State> state;
};
} // namespace

FakeSpeechModels::FakeSpeechModels() : state (std::make_shared<State>()) {}

FakeSpeechModels::Loader FakeSpeechModels::loader() const
{
    // Both shared_ptrs are captured by value, so a recorder's loader keeps the state alive after
    // this object is gone; each call counts a load and records the file before deciding to fail,
    // so failed loads show in loads() and loadedFile() too.
    return [control = control, state = state] (const juce::File& file) -> std::unique_ptr<SpeechModel>
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        ++state->loads;
        state->file = file;
        if (state->loadFails)
            return nullptr;
        return std::make_unique<ScriptedSpeechModel> (control, state);
    };
}

void FakeSpeechModels::say (std::vector<std::string> segments)
{
    const std::lock_guard<std::mutex> guard (state->lock);
    state->words = std::move (segments);
}

void FakeSpeechModels::failToLoad (bool fails)
{
    const std::lock_guard<std::mutex> guard (state->lock);
    state->loadFails = fails;
}

int FakeSpeechModels::loads() const
{
    const std::lock_guard<std::mutex> guard (state->lock);
    return state->loads;
}

juce::File FakeSpeechModels::loadedFile() const
{
    const std::lock_guard<std::mutex> guard (state->lock);
    return state->file;
}

std::vector<float> FakeSpeechModels::input() const
{
    const std::lock_guard<std::mutex> guard (state->lock);
    return state->input;
}

int FakeSpeechModels::threads() const
{
    const std::lock_guard<std::mutex> guard (state->lock);
    return state->threads;
}

void writeClapModelFiles (const juce::File& folder, const std::string& labelsJson, const std::vector<float>& embeddings)
{
    folder.createDirectory();
    folder.getChildFile ("clap_labels.json").replaceWithText (juce::String::fromUTF8 (labelsJson.c_str()));
    // Writes the floats' raw bytes with no header: 1024 floats make a 4096-byte file.
    folder.getChildFile ("clap_text_embeds.f32").replaceWithData (embeddings.data(), embeddings.size() * sizeof (float));
}
} // namespace quenta::test
