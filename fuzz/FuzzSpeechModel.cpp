// The speech model file, as a user's model folder may hold it. The walk that
// decides whether the speech library may see it must stay inside the bytes;
// what it lets through is loaded (and freed) by the library itself, which
// must then neither stop the process nor keep memory it allocated.
#include "ProcessSandbox.h"
#include "rules/listening/SpeechModel.h"
#include "rules/listening/WhisperModelCheck.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace
{
// A throw-away home for the run's model file, gone when the fuzzer exits.
struct ModelHome
{
    ModelHome() { quenta::sandbox::enter (path); }
    ~ModelHome() { quenta::sandbox::removeHome (path); }

    const std::string path = quenta::sandbox::makeHome ("quenta-fuzz-speech");
    const juce::File file = juce::File (path).getChildFile ("ggml-tiny.en.bin");
};

const juce::File& modelFile()
{
    static const ModelHome home;
    return home.file;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (! quenta::whisperModelProblem (reinterpret_cast<const char*> (data), size).empty())
        return 0;

    modelFile().replaceWithData (data, size);
    static_cast<void> (loadSpeechModel (modelFile(), false));
    return 0;
}
