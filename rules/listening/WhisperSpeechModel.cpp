// The speech model run by whisper.cpp. Compiled only when the build finds the
// library.
#include "rules/listening/SpeechModel.h"

#include "rules/BoundedFile.h"
#include "rules/listening/WhisperModelCheck.h"

#include <whisper.h>

#include <mutex>

namespace
{
// The library writes its progress and its complaints to the standard error
// stream, which belongs to the host; the plug-in says nothing there.
void silenceLibraryLog()
{
    static std::once_flag once;
    std::call_once (once, [] { whisper_log_set ([] (ggml_log_level, const char*, void*) {}, nullptr); });
}

class WhisperSpeechModel final : public SpeechModel
{
public:
    explicit WhisperSpeechModel (whisper_context* c) : context (c) {}
    ~WhisperSpeechModel() override { whisper_free (context); }

    bool transcribe (const float* samples, int numSamples, int threads, StopToken& stop,
                     std::vector<std::string>& segments) override
    {
        segments.clear();

        auto params = whisper_full_default_params (WHISPER_SAMPLING_GREEDY);
        params.n_threads = threads;
        params.language = "en";
        params.translate = false;
        params.no_context = true;
        params.print_special = false;
        params.print_progress = false;
        params.print_realtime = false;
        params.print_timestamps = false;

        // A stop is seen before the encoder starts and between compute steps,
        // so the call returns early instead of running to the end.
        params.encoder_begin_callback = [] (whisper_context*, whisper_state*, void* token)
        { return ! static_cast<StopToken*> (token)->stopRequested(); };
        params.encoder_begin_callback_user_data = &stop;
        params.abort_callback = [] (void* token) { return static_cast<StopToken*> (token)->stopRequested(); };
        params.abort_callback_user_data = &stop;

        // The library throws from inside its C interface when a model file
        // lacks what decoding looks up (a vocabulary without a plain space,
        // say); that is a failed run here, not the end of the host.
        try
        {
            if (stop.stopRequested() || whisper_full (context, params, samples, numSamples) != 0 || stop.stopRequested())
                return false;

            const int count = whisper_full_n_segments (context);
            for (int i = 0; i < count; ++i)
            {
                const char* text = whisper_full_get_segment_text (context, i);
                segments.emplace_back (text != nullptr ? text : "");
            }
            return true;
        }
        catch (...)
        {
            segments.clear();
            return false;
        }
    }

private:
    whisper_context* const context;
};
} // namespace

std::unique_ptr<SpeechModel> loadSpeechModel (const juce::File& modelFile, bool useGpu)
{
    whisper_context* context = nullptr;
    {
        // The library is handed the file's bytes only once they are known to
        // be a whole model: it fails part way through a cut-off or damaged
        // file without freeing the weights it has allocated by then.
        auto file = quenta::readFileWithin (modelFile, quenta::speechModelFileLimit);
        if (! file || ! quenta::whisperModelProblem (file.bytes.data(), file.bytes.size()).empty())
            return nullptr;

        silenceLibraryLog();

        auto params = whisper_context_default_params();
        if (! useGpu)
            params.use_gpu = false;

        try
        {
            // The library copies the weights into buffers of its own; our
            // copy of the file goes as soon as it is done.
            context = whisper_init_from_buffer_with_params (file.bytes.data(), file.bytes.size(), params);
        }
        catch (...)
        {
            return nullptr;
        }
    }
    if (context == nullptr)
        return nullptr;
    return std::make_unique<WhisperSpeechModel> (context);
}
