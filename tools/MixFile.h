#pragma once

#include "OutputFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

// The renderer's output: a 24-bit WAV (or 32-bit float, which cannot clip)
// written into a temporary file beside the target and moved into place at the
// end, so a failed or interrupted render never leaves a file that looks
// complete (nor the temporary file), and one a full disk cut short never
// replaces an earlier mix. Everything that can be checked about the target is
// checked, and the temporary file created, before any rendering starts.
class MixFile
{
public:
    MixFile();
    ~MixFile();

    // Refuses a target that checkOutputTarget refuses (a folder, a missing
    // folder, an input, a link, a device or FIFO); then opens the temporary
    // file. False with `error` set when the mix cannot be written there.
    bool open (const juce::File& target, const std::vector<juce::File>& inputs, double sampleRate, juce::String& error,
               bool floatSamples = false);

    // Appends the next `numSamples` of the mix.
    bool write (const juce::AudioBuffer<float>& piece, int numSamples, juce::String& error);

    // Ends the file: its header written and every byte of it checked to
    // have reached the disk; it does not replace the target yet.
    bool complete (juce::String& error);

    // Moves what was written over the target (completing it first).
    bool finish (juce::String& error);

    // Writes the whole mix and moves it over the target.
    bool finish (const juce::AudioBuffer<float>& mix, juce::String& error);

    // Samples written so far at or past full scale: clipped in a 24-bit
    // file, kept as they are in a float one.
    juce::int64 fullScaleSamples() const noexcept { return fullScale; }
    bool writesFloat() const noexcept { return floatSamples; }

private:
    juce::File target;
    std::unique_ptr<OutputFile> file;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    bool floatSamples = false;
    juce::int64 fullScale = 0;
};
