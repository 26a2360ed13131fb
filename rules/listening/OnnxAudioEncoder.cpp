// The classifier's audio model run by ONNX Runtime through its C interface.
// Compiled only when the build finds the library.
#include "rules/listening/AudioEncoder.h"

#include "rules/BoundedFile.h"

#if __has_include(<onnxruntime_c_api.h>)
 #include <onnxruntime_c_api.h>
#else
 #include <onnxruntime/onnxruntime_c_api.h>
#endif

#include <cstdint>
#include <string>

namespace
{
// The interface version the calls below were written against; an older
// library answers null and the classifier stays off.
constexpr std::uint32_t ortApiVersion = 20;

const OrtApi* ortApi()
{
    static const OrtApi* const api = OrtGetApiBase()->GetApi (ortApiVersion);
    return api;
}

// Every call reports failure as a status object that the caller must release.
bool succeeded (const OrtApi& api, OrtStatus* status)
{
    if (status == nullptr)
        return true;
    api.ReleaseStatus (status);
    return false;
}

bool copyName (const OrtApi& api, OrtStatus* status, OrtAllocator* allocator, char* name, std::string& out)
{
    if (! succeeded (api, status) || name == nullptr)
        return false;
    out = name;
    succeeded (api, api.AllocatorFree (allocator, name));
    return true;
}

class OnnxAudioEncoder final : public AudioEncoder
{
public:
    explicit OnnxAudioEncoder (const OrtApi& a) : api (a) {}

    ~OnnxAudioEncoder() override
    {
        api.ReleaseSession (session);
        api.ReleaseEnv (env);
    }

    bool open (const juce::File& modelFile)
    {
        if (! succeeded (api, api.CreateEnv (ORT_LOGGING_LEVEL_WARNING, "quenta-clap", &env)))
            return false;

        OrtSessionOptions* options = nullptr;
        if (! succeeded (api, api.CreateSessionOptions (&options)))
            return false;

        // Two threads per run: every instance in the session classifies with
        // the same model, so each run must leave cores for the others.
        bool ok = succeeded (api, api.SetIntraOpNumThreads (options, 2))
               && succeeded (api, api.SetSessionGraphOptimizationLevel (options, ORT_ENABLE_ALL));
       #if defined (_WIN32)
        ok = ok && succeeded (api, api.CreateSession (env, modelFile.getFullPathName().toWideCharPointer(), options, &session));
       #else
        ok = ok && succeeded (api, api.CreateSession (env, modelFile.getFullPathName().toRawUTF8(), options, &session));
       #endif
        api.ReleaseSessionOptions (options);
        if (! ok)
            return false;

        OrtAllocator* allocator = nullptr;
        if (! succeeded (api, api.GetAllocatorWithDefaultOptions (&allocator)))
            return false;

        char* name = nullptr;
        if (! copyName (api, api.SessionGetInputName (session, 0, allocator, &name), allocator, name, inputName))
            return false;
        name = nullptr;
        return copyName (api, api.SessionGetOutputName (session, 0, allocator, &name), allocator, name, outputName);
    }

    bool encode (const float* input, std::vector<float>& embedding, StopToken& stop) override
    {
        embedding.clear();

        OrtMemoryInfo* memory = nullptr;
        OrtValue* inputTensor = nullptr;
        OrtValue* outputTensor = nullptr;
        OrtRunOptions* runOptions = nullptr;

        // The tensor only wraps the caller's samples; the run never writes them.
        const std::int64_t shape[] { 1, inputSamples };
        bool ok = succeeded (api, api.CreateCpuMemoryInfo (OrtArenaAllocator, OrtMemTypeDefault, &memory))
               && succeeded (api, api.CreateTensorWithDataAsOrtValue (memory, const_cast<float*> (input),
                                                                      sizeof (float) * (size_t) inputSamples, shape, 2,
                                                                      ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &inputTensor))
               && succeeded (api, api.CreateRunOptions (&runOptions));

        if (ok)
        {
            // Each run has its own options, so a stop ends this engine's run
            // and never another instance's run on the shared session.
            const StopToken::HookScope terminateOnStop (stop, [this, runOptions]
                                                        { succeeded (api, api.RunOptionsSetTerminate (runOptions)); });
            const char* inputNames[] { inputName.c_str() };
            const char* outputNames[] { outputName.c_str() };
            const OrtValue* inputs[] { inputTensor };
            ok = ! stop.stopRequested()
              && succeeded (api, api.Run (session, runOptions, inputNames, inputs, 1, outputNames, 1, &outputTensor));
        }

        if (ok)
            ok = readEmbedding (outputTensor, embedding);

        api.ReleaseValue (outputTensor);
        api.ReleaseValue (inputTensor);
        api.ReleaseRunOptions (runOptions);
        api.ReleaseMemoryInfo (memory);
        return ok;
    }

private:
    bool readEmbedding (OrtValue* tensor, std::vector<float>& embedding)
    {
        OrtTensorTypeAndShapeInfo* info = nullptr;
        if (! succeeded (api, api.GetTensorTypeAndShape (tensor, &info)))
            return false;

        // Only a float tensor may be read as floats: any other element size
        // would read past the tensor's data.
        size_t count = 0;
        ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
        const bool ok = succeeded (api, api.GetTensorShapeElementCount (info, &count))
                     && succeeded (api, api.GetTensorElementType (info, &type))
                     && type == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
        api.ReleaseTensorTypeAndShapeInfo (info);

        void* data = nullptr;
        if (! ok || ! succeeded (api, api.GetTensorMutableData (tensor, &data)) || (data == nullptr && count > 0))
            return false;

        const auto* values = static_cast<const float*> (data);
        embedding.assign (values, values + count);
        return true;
    }

    const OrtApi& api;
    OrtEnv* env = nullptr;
    OrtSession* session = nullptr;
    std::string inputName, outputName;
};
} // namespace

std::unique_ptr<AudioEncoder> openAudioEncoder (const juce::File& modelFile)
{
    const auto* api = ortApi();
    if (api == nullptr || ! quenta::isRegularFile (modelFile))
        return nullptr;

    auto encoder = std::make_unique<OnnxAudioEncoder> (*api);
    if (! encoder->open (modelFile))
        return nullptr;
    return encoder;
}
