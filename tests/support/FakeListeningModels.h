#pragma once

#include "rules/listening/AudioEncoder.h"
#include "rules/listening/ClapModel.h"
#include "rules/listening/SpeechModel.h"
#include "support/Waiting.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quenta::test
{
// Stands in for the model libraries: answers with what the test set, keeps
// what it was given, and can hold a call until the engine asks it to stop,
// the way the real adapters' abort hooks end a long call.
struct ModelCallControl
{
    std::atomic<bool> fail { false };
    std::atomic<bool> holdUntilStopped { false };
    std::atomic<int> calls { 0 };
    std::atomic<bool> sawStop { false };
    juce::WaitableEvent entered;

    // Returns false when the call was held and then stopped.
    bool runCall (StopToken& stop)
    {
        calls.fetch_add (1);
        entered.signal();
        if (! holdUntilStopped.load())
            return true;

        juce::WaitableEvent stopped;
        const StopToken::HookScope hook (stop, [&stopped] { stopped.signal(); });
        if (stopped.wait (loadedMachineMs))
            sawStop = true;
        return false;
    }
};

class FakeAudioEncoder final : public AudioEncoder
{
public:
    explicit FakeAudioEncoder (std::shared_ptr<ModelCallControl> c) : control (std::move (c)) {}

    bool encode (const float* input, std::vector<float>& embedding, StopToken& stop) override
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            lastInput.assign (input, input + inputSamples);
            embedding = output;
        }
        return control->runCall (stop) && ! control->fail.load();
    }

    void setOutput (std::vector<float> values)
    {
        const std::lock_guard<std::mutex> guard (lock);
        output = std::move (values);
    }

    std::vector<float> input() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return lastInput;
    }

private:
    const std::shared_ptr<ModelCallControl> control;
    mutable std::mutex lock;
    std::vector<float> output, lastInput;
};

class FakeSpeechModel final : public SpeechModel
{
public:
    explicit FakeSpeechModel (std::shared_ptr<ModelCallControl> c) : control (std::move (c)) {}

    bool transcribe (const float* samples, int numSamples, int, StopToken& stop, std::vector<std::string>& segments) override
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            lastInput.assign (samples, samples + numSamples);
            segments = nextSegments;
        }
        return control->runCall (stop) && ! control->fail.load();
    }

    void say (std::vector<std::string> segments)
    {
        const std::lock_guard<std::mutex> guard (lock);
        nextSegments = std::move (segments);
    }

    std::vector<float> input() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return lastInput;
    }

private:
    const std::shared_ptr<ModelCallControl> control;
    mutable std::mutex lock;
    std::vector<std::string> nextSegments;
    std::vector<float> lastInput;
};

// Speech models for the voice commands, which load their model anew for
// every utterance: each load gives a fake that says the words set here and
// leaves here what it was given. `loader()` is what a recorder is handed.
class FakeSpeechModels
{
public:
    using Loader = std::function<std::unique_ptr<SpeechModel> (const juce::File&)>;

    FakeSpeechModels();

    std::shared_ptr<ModelCallControl> control = std::make_shared<ModelCallControl>();

    Loader loader() const;

    void say (std::vector<std::string> segments);
    void failToLoad (bool fails);

    int loads() const;
    juce::File loadedFile() const;
    std::vector<float> input() const;
    int threads() const;

    struct State;

private:
    std::shared_ptr<State> state;
};

// Writes a classifier model folder: the label file as given and one
// embedding row per label and genre (label rows first).
void writeClapModelFiles (const juce::File& folder, const std::string& labelsJson, const std::vector<float>& embeddings);
} // namespace quenta::test
