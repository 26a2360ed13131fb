#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// A file the renderer writes: the mix (-o), the report (--report) or the
// reference rulebook (--match).
struct OutputTarget
{
    juce::File file;
    const char* option;   // "-o"
    const char* what;     // "the mix"
};

// True when `target` may be written: a new file in a folder that exists and
// takes a file (one is made there and removed), or an existing regular file,
// that is neither an input nor one of `others`. Writing replaces the file
// through a rename, so a symbolic link would be replaced by a file instead of
// written through, and a device, FIFO or socket by a regular file: all are
// refused, as are folders. Otherwise false with `error` saying why in one line.
bool checkOutputTarget (const OutputTarget& target, const std::vector<juce::File>& inputs,
                        const std::vector<OutputTarget>& others, juce::String& error);

// All of a render's outputs at once, before anything is read or written:
// each of `targets` by checkOutputTarget against the inputs, the other
// targets and `alsoWritten`, the files the render writes where it must (the
// reference rulebook of --match), which no target may be.
bool checkOutputTargets (const std::vector<OutputTarget>& targets, const std::vector<OutputTarget>& alsoWritten,
                         const std::vector<juce::File>& inputs, juce::String& error);
