#include "MixFile.h"
#include "InterruptCleanup.h"
#include "OutputTarget.h"

#include <cmath>

MixFile::MixFile() = default;

MixFile::~MixFile()
{
    // The writer owns the temporary file's stream: close it before the
    // temporary file deletes itself.
    writer.reset();
    if (temporary != nullptr)
        interruptCleanup::remove (temporary->getFile());
}

bool MixFile::open (const juce::File& file, const std::vector<juce::File>& inputs, double sampleRate, juce::String& error,
                    bool asFloat)
{
    target = file;
    floatSamples = asFloat;
    fullScale = 0;
    const auto path = target.getFullPathName();
    if (! checkOutputTarget ({ target, "-o", "the mix" }, inputs, {}, error))
        return false;

    temporary = std::make_unique<juce::TemporaryFile> (target);
    interruptCleanup::add (temporary->getFile());
    std::unique_ptr<juce::OutputStream> stream (temporary->getFile().createOutputStream());
    if (stream == nullptr)
    {
        error = "cannot write " + path;
        return false;
    }

    // The framework's WAV writer stores 32-bit samples as IEEE floats.
    juce::WavAudioFormat wav;
    writer.reset (wav.createWriterFor (stream.get(), sampleRate, 2, floatSamples ? 32 : 24, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot create a WAV writer for " + path;
        return false;
    }
    stream.release(); // the writer owns it now
    return true;
}

bool MixFile::write (const juce::AudioBuffer<float>& piece, int numSamples, juce::String& error)
{
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (piece, 0, numSamples))
    {
        error = "failed while writing " + target.getFullPathName();
        return false;
    }

    for (int ch = 0; ch < piece.getNumChannels(); ++ch)
    {
        const auto* samples = piece.getReadPointer (ch);
        for (int i = 0; i < numSamples; ++i)
            fullScale += std::abs (samples[i]) >= 1.0f ? 1 : 0;
    }
    return true;
}

bool MixFile::finish (juce::String& error)
{
    if (writer == nullptr)
    {
        error = "failed while writing " + target.getFullPathName();
        return false;
    }
    writer.reset(); // flushes the header with the final length

    const bool moved = temporary->overwriteTargetFileWithTemporary();
    interruptCleanup::remove (temporary->getFile());
    if (! moved)
    {
        error = "cannot move the rendered mix into " + target.getFullPathName();
        return false;
    }
    return true;
}

bool MixFile::finish (const juce::AudioBuffer<float>& mix, juce::String& error)
{
    return write (mix, mix.getNumSamples(), error) && finish (error);
}
