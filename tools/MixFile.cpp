#include "MixFile.h"
#include "InterruptCleanup.h"
#include "OutputTarget.h"

MixFile::MixFile() = default;

MixFile::~MixFile()
{
    // The writer owns the temporary file's stream: close it before the
    // temporary file deletes itself.
    writer.reset();
    if (temporary != nullptr)
        interruptCleanup::remove (temporary->getFile());
}

bool MixFile::open (const juce::File& file, const std::vector<juce::File>& inputs, double sampleRate, juce::String& error)
{
    target = file;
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

    juce::WavAudioFormat wav;
    writer.reset (wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));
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
