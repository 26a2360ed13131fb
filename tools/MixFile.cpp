/*
 * Writes the mix as a stereo WAV into an OutputFile's temporary file. open checks the target and
 * builds a writer over that file's stream. write appends pieces and counts full-scale samples.
 * complete closes the writer and checks the bytes, and finish then replaces the target.
 */
#include "MixFile.h"
#include "OutputTarget.h"

#include <cmath>

MixFile::MixFile() = default;

MixFile::~MixFile()
{
    // The writer writes its header as it goes, through the file's stream:
    // it goes first.
    writer.reset();
}

bool MixFile::open (const juce::File& mixTarget, const std::vector<juce::File>& inputs, double sampleRate, juce::String& error,
                    bool asFloat)
{
    // Resetting the count here means a second open starts counting from zero.
    target = mixTarget;
    floatSamples = asFloat;
    fullScale = 0;
    const auto path = target.getFullPathName();
    if (! checkOutputTarget ({ target, "-o", "the mix" }, inputs, {}, error))
        return false;

    file = std::make_unique<OutputFile> (target);
    if (! file->isOpen())
    {
        error = file->problem();
        return false;
    }

    // The framework's WAV writer stores 32-bit samples as IEEE floats.
    juce::WavAudioFormat wav;
    auto stream = file->lendStream();
    // Two channels, with 32 bits for float samples and 24 otherwise.
    writer.reset (wav.createWriterFor (stream.get(), sampleRate, 2, floatSamples ? 32 : 24, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot create a WAV writer for " + path;
        return false;
    }
    // The stream gives up ownership only once a writer exists; when creation fails, `stream` still
    // owns it.
    stream.release(); // the writer owns it now
    return true;
}

bool MixFile::write (const juce::AudioBuffer<float>& piece, int numSamples, juce::String& error)
{
    // A null writer means open failed or complete already ran.
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (piece, 0, numSamples))
    {
        // The file's own problem text is preferred because it names the cause, such as a full
        // disk.
        error = file != nullptr && file->problem().isNotEmpty() ? file->problem() : "failed while writing " + target.getFullPathName();
        return false;
    }

    // Each channel is counted on its own, so a stereo frame at 1.0 in both channels adds 2.
    for (int ch = 0; ch < piece.getNumChannels(); ++ch)
    {
        const auto* samples = piece.getReadPointer (ch);
        for (int i = 0; i < numSamples; ++i)
            fullScale += std::abs (samples[i]) >= 1.0f ? 1 : 0;
    }
    return true;
}

bool MixFile::complete (juce::String& error)
{
    if (file == nullptr)
    {
        error = "failed while writing " + target.getFullPathName();
        return false;
    }
    writer.reset(); // writes the header with the final length
    return file->finishWriting (error);
}

bool MixFile::finish (juce::String& error)
{
    // The target is replaced only if complete succeeded.
    return complete (error) && file->replaceTarget (error);
}

bool MixFile::finish (const juce::AudioBuffer<float>& mix, juce::String& error)
{
    return write (mix, mix.getNumSamples(), error) && finish (error);
}
